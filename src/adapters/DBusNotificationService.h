#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "ports/NotificationService.h"

class QDBusPendingCallWatcher;

namespace hx {

// Notifications through the desktop's notification service
// (org.freedesktop.Notifications) on a D-Bus connection, normally the
// session bus. Every call is asynchronous: the event thread never waits for
// the desktop. One call is under way at a time, so each notification can
// name the one of its key before it (replaces_id) and the desktop keeps one
// of ours per key; notifications asked for meanwhile wait, the latest of
// each key, in the order their keys were first asked for.
// When the desktop cannot be reached, one line goes to standard error the
// first time and nothing else happens.
class DBusNotificationService final : public QObject, public NotificationService {
    Q_OBJECT
  public:
    explicit DBusNotificationService(const QDBusConnection& bus, QObject* parent = nullptr);

    void ShowNotification(const QString& key, const QString& summary, const QString& body) override;
    void SetActionHandler(std::function<void()> handler) override;

  private slots:
    void OnActionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);

  private:
    struct Waiting {
        QString key;
        QString summary;
        QString body;
    };

    void SendWaiting();
    void AskCapabilities(Waiting notification);
    // Whether a notification of `key` waits to be sent.
    bool KeyWaits(const QString& key) const;
    void SendNotify(const Waiting& notification);
    void Call(const QDBusMessage& message, std::function<void(QDBusPendingCallWatcher&)> onReply);
    void ReportOnce(const QString& reason);

    QDBusConnection bus_;
    QList<Waiting> waiting_;
    bool callUnderWay_ = false;
    // Whether the desktop reads markup in the body; unknown until it has
    // told its capabilities.
    std::optional<bool> bodyMarkup_;
    // The id the desktop gave the latest notification of each key.
    QHash<QString, uint> latestIds_;
    // The unique bus name of the connection that gave them: ids of another
    // (a desktop started anew) name nothing of ours.
    QString latestSender_;
    bool reported_ = false;
    std::function<void()> onAction_;
};

// Writes "hx_pagebot: デスクトップ通知を送れません: " + reason as one line to
// standard error.
void ReportNotificationProblem(const QString& reason);

}  // namespace hx
