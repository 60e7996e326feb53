#pragma once

#include <memory>
#include <string>

#include "testing/ChildProcess.h"

namespace hx::testing {

// A D-Bus session bus of the test's own: a dbus-daemon listening in a fresh
// private folder, with no service that it could start on demand (so a
// notification service is there only when a test puts one there). Ended
// with the object. Needs no Qt application, so it can be started first.
class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool IsRunning() const { return !address_.empty(); }
    // Why it is not running.
    const std::string& Error() const { return error_; }
    // The address clients connect to ("unix:path=...").
    const std::string& Address() const { return address_; }
    // Makes it this process's session bus: sets DBUS_SESSION_BUS_ADDRESS,
    // which counts only before anything has used the session bus.
    void BecomeSessionBus() const;

  private:
    std::string folder_;
    std::string address_;
    std::string error_;
    std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace hx::testing
