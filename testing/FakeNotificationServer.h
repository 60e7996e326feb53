#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace hx::testing {

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
    uint id = 0;  // what the server answered
};

// A desktop notification service of the test's own: registered as
// org.freedesktop.Notifications at /org/freedesktop/Notifications on the
// given connection (keep it apart from the program's), it records every call
// and answers as a desktop would. InvokeAction() plays the user who clicks a
// notification. With `holdReplies` set, Notify calls are recorded but
// answered only by ReleaseReplies(): a slow desktop.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    explicit FakeNotificationServer(QDBusConnection bus,
                                    QStringList capabilities = {"body", "actions"});
    ~FakeNotificationServer() override;

    bool IsRegistered() const { return registered_; }
    void InvokeAction(uint id, const QString& actionKey) { emit ActionInvoked(id, actionKey); }
    void ReleaseReplies();

    QStringList capabilities;
    QList<NotifyCall> calls;
    int capabilityQueries = 0;
    bool holdReplies = false;

  public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);

  signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

  private:
    QDBusConnection bus_;
    bool registered_ = false;
    uint lastId_ = 0;
    QList<QDBusMessage> heldReplies_;
};

}  // namespace hx::testing
