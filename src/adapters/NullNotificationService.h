#pragma once

#include "ports/NotificationService.h"

namespace hx {

// For a run without a session bus: nothing is shown and no action ever comes.
class NullNotificationService : public NotificationService {
  public:
    void ShowNotification(const QString& key, const QString& summary, const QString& body) override;
    void SetActionHandler(std::function<void()> handler) override;
};

}  // namespace hx
