#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace hx {

// A top-level window of any program; 0 stands for no window.
using WindowHandle = std::uint32_t;

// The three window-title operations the ticker needs from the window system.
class WindowTitleService {
public:
    virtual ~WindowTitleService() = default;

    // The window that has the user's focus now; 0 when there is none.
    virtual WindowHandle GetForegroundWindow() = 0;
    // The window's title, cut to fit a buffer of `bufferSize` bytes that
    // includes a terminating zero: at most bufferSize - 1 UTF-8 bytes, never
    // cut inside a character. The empty text when the handle names no window.
    virtual QString GetWindowTextA(WindowHandle window, std::size_t bufferSize) = 0;
    // Sets the window's title; with 0 or a window that is gone nothing happens.
    virtual void SetWindowTextA(WindowHandle window, const QString& title) = 0;
};

}  // namespace hx
