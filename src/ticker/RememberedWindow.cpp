#include "ticker/RememberedWindow.h"

#include "ui/WatchState.h"

namespace hx {

QString ReadWindowTitle(WindowTitleService& titles, WindowHandle window) {
    return titles.GetWindowTextA(window, kTitleBufferSize);
}

void RestoreRememberedTitle(WatchState& state, WindowTitleService& titles) {
    titles.SetWindowTextA(state.RememberedWindow(), state.RememberedTitle());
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
