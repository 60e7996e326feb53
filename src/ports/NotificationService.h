#pragma once

#include <QString>
#include <functional>

namespace hx {

// Desktop notifications: a small message shown by the desktop beside whatever
// window has the focus, with one action that opens today's update log.
class NotificationService {
  public:
    virtual ~NotificationService() = default;

    // Shows a notification in place of the one this program showed last
    // with the same `key`, beside those of other keys, and returns at once:
    // the desktop is asked in the background and a failure never reaches the
    // caller.
    virtual void ShowNotification(const QString& key, const QString& summary,
                                  const QString& body) = 0;
    // `handler` runs on the event thread each time the user chooses the
    // action of one of this program's notifications (the latest of a key).
    virtual void SetActionHandler(std::function<void()> handler) = 0;
};

}  // namespace hx
