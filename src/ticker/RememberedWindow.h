#pragma once

#include <QString>
#include <cstddef>

#include "platform/WindowTitleService.h"

namespace hx {

class WatchState;

// Titles are read into a buffer of this many bytes, terminator included, so a
// longer title is remembered, and later given back, cut to 127 bytes.
inline constexpr std::size_t kTitleBufferSize = 128;

// The window's title as the ticker keeps it (cut to the title buffer); the
// empty text for window 0 or a window that is gone.
QString ReadWindowTitle(WindowTitleService& titles, WindowHandle window);

// Gives the borrowed window its own title back; changes no field. Does
// nothing while no window is borrowed (handle 0) or when it has gone away.
void RestoreRememberedTitle(WatchState& state, WindowTitleService& titles);

// Borrows the window now in the foreground: remembers it and its own title
// (handle 0 and the empty title when no window has the focus).
void RememberForeground(WatchState& state, WindowTitleService& titles);

// Gives the old title back first, then borrows the foreground window, so that
// a borrowed window in front is remembered with its own title, not the ticker's.
void RestoreAndRetarget(WatchState& state, WindowTitleService& titles);

}  // namespace hx
