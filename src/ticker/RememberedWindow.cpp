#include "ticker/RememberedWindow.h"

#include "state/WatchState.h"

namespace hx {

QString ReadWindowTitle(WindowTitleService& titles, WindowHandle window) {
    return titles.GetWindowTextA(window, kTitleBufferSize);
}

void RestoreRememberedTitle(WatchState& state, WindowTitleService& titles) {
    // A window that shows anything but the ticker's text has its own title
    // (never borrowed, or renamed by its program since): writing the
    // remembered one over it would undo the program's own change.
    const WindowHandle window = state.RememberedWindow();
    if (window != 0 && titles.ShowsWrittenTitle(window)) titles.RestoreOwnTitle(window);
}

void RememberForeground(WatchState& state, WindowTitleService& titles) {
    const WindowHandle window = titles.GetForegroundWindow();
    state.SetRememberedTitle(ReadWindowTitle(titles, window));
    state.SetRememberedWindow(window);
}

void RestoreAndRetarget(WatchState& state, WindowTitleService& titles) {
    RestoreRememberedTitle(state, titles);
    RememberForeground(state, titles);
}

}  // namespace hx
