#pragma once

#include <memory>
#include <string>

#include "testing/ChildProcess.h"

namespace hx::testing {

// A Wayland compositor of the test's own: weston with its headless backend
// (no screen, no input devices), its socket in a fresh private runtime
// folder. Ended with the object. Needs no Qt application: start it before
// the QApplication that is to run on it.
class HeadlessWayland {
  public:
    HeadlessWayland();
    ~HeadlessWayland();
    HeadlessWayland(const HeadlessWayland&) = delete;
    HeadlessWayland& operator=(const HeadlessWayland&) = delete;

    bool IsRunning() const { return running_; }
    // Why it is not running, with what weston wrote.
    const std::string& Error() const { return error_; }
    const std::string& RuntimeDir() const { return runtimeDir_; }
    const std::string& SocketName() const { return socketName_; }
    // Makes it this process's display: XDG_RUNTIME_DIR and WAYLAND_DISPLAY
    // name it, and DISPLAY is removed, so no X server is in reach.
    void BecomeOnlyDisplay() const;

  private:
    std::string runtimeDir_;
    std::string socketName_ = "hx-wayland-0";
    std::string error_;
    bool running_ = false;
    std::unique_ptr<ChildProcess> weston_;
};

}  // namespace hx::testing
