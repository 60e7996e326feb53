#include "adapters/DBusNotificationService.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "state/NotificationText.h"

namespace hx {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kProgramName = QStringLiteral("hx_pagebot");
// Both open the update log: "default" is a click on the notification itself,
// the named one a button where the desktop shows buttons.
const QString kDefaultAction = QStringLiteral("default");
const QString kOpenLogAction = QStringLiteral("open-log");

QDBusMessage MethodCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

QString Describe(const QDBusError& error) { return error.name() + u' ' + error.message(); }

}  // namespace

void ReportNotificationProblem(const QString& reason) {
    const QByteArray line = (NotificationsUnavailable(reason) + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

DBusNotificationService::DBusNotificationService(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    // From any sender: naming the service here would make Qt look up its
    // owner with a blocking call. The handler keeps only what comes from the
    // connection that answered our notification, with our notification's id.
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString, QDBusMessage)));
}

void DBusNotificationService::ShowNotification(const QString& key, const QString& summary,
                                               const QString& body) {
    Waiting notification{key, summary, body};
    const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                   [&key](const Waiting& waiting) { return waiting.key == key; });
    if (same != waiting_.end()) {
        *same = std::move(notification);  // only the latest of a key is worth showing
    } else {
        waiting_.append(std::move(notification));
    }
    SendWaiting();
}

bool DBusNotificationService::KeyWaits(const QString& key) const {
    return std::any_of(waiting_.cbegin(), waiting_.cend(),
                       [&key](const Waiting& waiting) { return waiting.key == key; });
}

void DBusNotificationService::SetActionHandler(std::function<void()> handler) {
    onAction_ = std::move(handler);
}

void DBusNotificationService::OnActionInvoked(uint id, const QString& actionKey,
                                              const QDBusMessage& message) {
    // Any program on the bus can send this signal; only the desktop's
    // notification service, which gave us the id, may start anything.
    if (latestSender_.isEmpty() || message.service() != latestSender_) return;
    if (id == 0 || std::find(latestIds_.cbegin(), latestIds_.cend(), id) == latestIds_.cend())
        return;
    if (actionKey != kDefaultAction && actionKey != kOpenLogAction) return;
    if (onAction_) onAction_();
}

void DBusNotificationService::SendWaiting() {
    if (callUnderWay_ || waiting_.isEmpty()) return;
    Waiting next = waiting_.takeFirst();
    if (bodyMarkup_) {
        SendNotify(next);
    } else {
        AskCapabilities(std::move(next));
    }
}

void DBusNotificationService::AskCapabilities(Waiting notification) {
    Call(MethodCall(QStringLiteral("GetCapabilities")),
         [this, notification = std::move(notification)](QDBusPendingCallWatcher& call) {
             const QDBusPendingReply<QStringList> reply = call;
             if (reply.isError()) {
                 // Nobody to show it: it is dropped. One asked for meanwhile
                 // asks again (the desktop may have started since).
                 ReportOnce(Describe(reply.error()));
                 return;
             }
             bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
             // First in line again, unless a newer one of its key took its place.
             if (!KeyWaits(notification.key)) waiting_.prepend(notification);
         });
}

void DBusNotificationService::SendNotify(const Waiting& notification) {
    QDBusMessage message = MethodCall(QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), kProgramName},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},  // normal
    };
    // A desktop that reads markup would take "<" or "&" in page text for it.
    const QString body = *bodyMarkup_ ? notification.body.toHtmlEscaped() : notification.body;
    message << kProgramName << latestIds_.value(notification.key, 0) << kProgramName
            << notification.summary << body
            << QStringList{kDefaultAction, kOpenLogActionLabel, kOpenLogAction, kOpenLogActionLabel}
            << hints << -1;  // the desktop's own display time
    Call(message, [this, key = notification.key](QDBusPendingCallWatcher& call) {
        const QDBusPendingReply<uint> reply = call;
        if (reply.isError()) {
            ReportOnce(Describe(reply.error()));
            return;
        }
        const QString sender = reply.reply().service();
        if (sender != latestSender_) latestIds_.clear();
        latestSender_ = sender;
        latestIds_.insert(key, reply.value());
    });
}

void DBusNotificationService::Call(const QDBusMessage& message,
                                   std::function<void(QDBusPendingCallWatcher&)> onReply) {
    callUnderWay_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onReply = std::move(onReply)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                callUnderWay_ = false;
                onReply(*call);
                SendWaiting();
            });
}

void DBusNotificationService::ReportOnce(const QString& reason) {
    if (reported_) return;
    reported_ = true;
    ReportNotificationProblem(reason);
}

}  // namespace hx
