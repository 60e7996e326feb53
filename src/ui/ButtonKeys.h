#pragma once

class QPushButton;

namespace hx {

// Lets Enter (Return, or Enter on the keypad) press the button while it has
// the focus, as Space does, without making it a default button: Enter
// anywhere else in its window presses nothing.
void PressOnEnter(QPushButton& button);

}  // namespace hx
