#pragma once

class QWidget;

namespace hx {

// Shows the window modally for the whole program and returns once it is
// hidden or closed. Timers and network events keep being handled meanwhile;
// only the input to the other windows is blocked.
void RunModal(QWidget& window);

}  // namespace hx
