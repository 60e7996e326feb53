#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <utility>

#include "ports/NotificationService.h"

namespace hx::testing {

struct ShownNotification {
    QString key;  // the one it took the place of had the same
    QString summary;
    QString body;
    bool operator==(const ShownNotification&) const = default;
};

// Records every notification; ChooseAction() plays the user who clicks one
// of them. `onShow` runs while the notification is being shown.
class RecordingNotificationService : public NotificationService {
  public:
    void ShowNotification(const QString& key, const QString& summary,
                          const QString& body) override {
        shown.append({key, summary, body});
        if (onShow) onShow();
    }
    void SetActionHandler(std::function<void()> handler) override {
        actionHandler = std::move(handler);
    }
    void ChooseAction() const {
        if (actionHandler) actionHandler();
    }

    QList<ShownNotification> shown;
    std::function<void()> onShow;
    std::function<void()> actionHandler;
};

}  // namespace hx::testing
