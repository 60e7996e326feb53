#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSet>
#include <QTest>
#include <memory>

#include "adapters/DBusNotificationService.h"
#include "adapters/NotificationServiceFactory.h"
#include "adapters/NullNotificationService.h"
#include "testing/BusConnections.h"
#include "testing/FakeNotificationServer.h"
#include "testing/PrivateSessionBus.h"
#include "testing/StderrCapture.h"

using namespace hx;
using namespace hx::testing;

namespace {

constexpr int kReplyMs = 10'000;

const QString kSummary = QStringLiteral("hx_pagebot: 更新があります");
const QString kKey = QStringLiteral("page");

int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

// The notification service as the program uses it, against a notification
// service of the test's own on a private session bus. The fake runs on the
// test's thread: a call that waited for its answer would never get one, so
// every check here also shows that nothing blocks.
class DBusNotificationServiceTest : public QObject {
    Q_OBJECT
  private:
    PrivateSessionBus bus_;
    BusConnections connections_{bus_};

    QDBusConnection Connect() { return connections_.Open(); }

  private slots:
    void initTestCase() { QVERIFY2(bus_.IsRunning(), bus_.Error().c_str()); }
    void cleanup() { connections_.CloseAll(); }

    void sendsOneNotificationWithoutWaiting() {
        FakeNotificationServer server(Connect());
        QVERIFY(server.IsRegistered());
        DBusNotificationService service(Connect());

        service.ShowNotification(kKey, kSummary, QStringLiteral("http://a/\nGoal!"));
        QVERIFY(server.calls.isEmpty());  // asked in the background
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, kReplyMs);

        const NotifyCall& call = server.calls.front();
        QCOMPARE(call.appName, QStringLiteral("hx_pagebot"));
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.appIcon, QStringLiteral("hx_pagebot"));
        QCOMPARE(call.summary, kSummary);
        QCOMPARE(call.body, QStringLiteral("http://a/\nGoal!"));
        QCOMPARE(call.actions, QStringList({"default", "更新表示", "open-log", "更新表示"}));
        QCOMPARE(call.hints.value("desktop-entry").toString(), QStringLiteral("hx_pagebot"));
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(server.capabilityQueries, 1);
    }

    // One call at a time: a notification asked for while the desktop has
    // not yet answered waits for its id, and only the latest one waits.
    void replacesItsPreviousNotification() {
        FakeNotificationServer server(Connect());
        server.holdReplies = true;
        DBusNotificationService service(Connect());

        service.ShowNotification(kKey, kSummary, "first");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, kReplyMs);
        service.ShowNotification(kKey, kSummary, "second");
        service.ShowNotification(kKey, kSummary, "third");
        server.ReleaseReplies();
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2, kReplyMs);
        server.ReleaseReplies();
        service.ShowNotification(kKey, kSummary, "fourth");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 3, kReplyMs);
        server.ReleaseReplies();

        QCOMPARE(server.calls[0].body, QStringLiteral("first"));
        QCOMPARE(server.calls[1].body, QStringLiteral("third"));
        QCOMPARE(server.calls[2].body, QStringLiteral("fourth"));
        const uint firstId = server.calls[0].id;
        QVERIFY(firstId != 0);
        QCOMPARE(server.calls[0].replacesId, 0u);
        QCOMPARE(server.calls[1].replacesId, firstId);
        QCOMPARE(server.calls[2].replacesId, firstId);
        QCOMPARE(server.capabilityQueries, 1);
    }

    // Each key keeps a notification of its own on the desktop: a new one
    // replaces the latest of its key only. While the desktop has not
    // answered, the latest of every key waits, none is lost to another key.
    void replacesOnlyTheNotificationOfItsKey() {
        FakeNotificationServer server(Connect());
        server.holdReplies = true;
        DBusNotificationService service(Connect());
        int runs = 0;
        service.SetActionHandler([&runs] { ++runs; });
        // Answers the held calls one by one until `count` have come.
        const auto answerUntil = [&server](int count) {
            while (server.calls.size() < count) {
                const qsizetype before = server.calls.size();
                server.ReleaseReplies();
                if (!QTest::qWaitFor([&] { return server.calls.size() > before; }, kReplyMs))
                    return false;
            }
            server.ReleaseReplies();
            return true;
        };

        service.ShowNotification("a", kSummary, "a1");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, kReplyMs);
        service.ShowNotification("b", kSummary, "b1");
        service.ShowNotification("c", kSummary, "c1");
        service.ShowNotification("b", kSummary, "b2");
        QVERIFY(answerUntil(3));
        service.ShowNotification("a", kSummary, "a2");
        service.ShowNotification("b", kSummary, "b3");
        QVERIFY(answerUntil(5));

        QStringList bodies;
        for (const NotifyCall& call : server.calls) bodies.append(call.body);
        QCOMPARE(bodies, QStringList({"a1", "b2", "c1", "a2", "b3"}));
        const uint a = server.calls[0].id;
        const uint b = server.calls[1].id;
        const uint c = server.calls[2].id;
        QCOMPARE(QSet<uint>({a, b, c}).size(), 3);
        for (int i : {0, 1, 2}) QCOMPARE(server.calls[i].replacesId, 0u);
        QCOMPARE(server.calls[3].replacesId, a);
        QCOMPARE(server.calls[4].replacesId, b);
        // A click on any of them opens the log, not only on the latest one.
        server.InvokeAction(c, "default");
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, kReplyMs);
    }

    // The ids of a desktop service that has gone name nothing on the one
    // that took its place (it counts from 1 again): no notification of ours
    // may replace another on its word.
    void aNewDesktopServiceIsNotAskedToReplaceTheOldOnesNotifications() {
        auto gone = std::make_unique<FakeNotificationServer>(Connect());
        DBusNotificationService service(Connect());
        service.ShowNotification("a", kSummary, "a1");
        QTRY_COMPARE_WITH_TIMEOUT(gone->calls.size(), 1, kReplyMs);
        const uint oldId = gone->calls.front().id;
        gone.reset();

        FakeNotificationServer server(Connect());
        QVERIFY(server.IsRegistered());
        service.ShowNotification("b", kSummary, "b1");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, kReplyMs);
        QCOMPARE(server.calls[0].id, oldId);  // the same number, another notification
        service.ShowNotification("a", kSummary, "a2");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2, kReplyMs);
        QCOMPARE(server.calls[1].replacesId, 0u);
    }

    void escapesMarkupOnlyWhereTheDesktopReadsIt_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain body") << QStringList{"body", "actions"} << "a<b> & \"c\"";
        QTest::newRow("body with markup")
            << QStringList{"body", "body-markup", "actions"} << "a&lt;b&gt; &amp; &quot;c&quot;";
    }
    void escapesMarkupOnlyWhereTheDesktopReadsIt() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, expected);
        FakeNotificationServer server(Connect(), capabilities);
        DBusNotificationService service(Connect());
        service.ShowNotification(kKey, kSummary, "a<b> & \"c\"");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, kReplyMs);
        QCOMPARE(server.calls.front().body, expected);
        QCOMPARE(server.calls.front().summary, kSummary);
    }

    void actionOfTheLatestNotificationRunsTheHandler_data() {
        QTest::addColumn<QString>("actionKey");
        QTest::addColumn<bool>("ofLatest");
        QTest::addColumn<int>("handled");
        QTest::newRow("click on the notification") << "default" << true << 1;
        QTest::newRow("the 更新表示 button") << "open-log" << true << 1;
        QTest::newRow("an action we did not offer") << "dismiss" << true << 0;
        QTest::newRow("another program's notification") << "default" << false << 0;
    }
    void actionOfTheLatestNotificationRunsTheHandler() {
        QFETCH(QString, actionKey);
        QFETCH(bool, ofLatest);
        QFETCH(int, handled);
        FakeNotificationServer server(Connect());
        DBusNotificationService service(Connect());
        int runs = 0;
        service.SetActionHandler([&runs] { ++runs; });
        service.ShowNotification(kKey, kSummary, "news");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, kReplyMs);
        const uint id = server.calls.front().id;

        // A click counts once the service has the id from the reply: the
        // next notification naming it shows that it has.
        service.ShowNotification(kKey, kSummary, "more news");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2, kReplyMs);
        QCOMPARE(server.calls[1].replacesId, id);
        server.InvokeAction(ofLatest ? id : id + 7, actionKey);
        // Signals arrive in order: once this click has come, so has the one
        // before it.
        server.InvokeAction(id, "default");
        QTRY_COMPARE_WITH_TIMEOUT(runs, handled + 1, kReplyMs);
    }

    // Any program on the bus can send ActionInvoked with our notification's
    // id: only the notification service's own connection is heard.
    void actionFromAnotherConnectionIsIgnored() {
        FakeNotificationServer server(Connect());
        DBusNotificationService service(Connect());
        int runs = 0;
        service.SetActionHandler([&runs] { ++runs; });
        service.ShowNotification(kKey, kSummary, "news");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, kReplyMs);
        const uint id = server.calls.front().id;
        service.ShowNotification(kKey, kSummary, "more news");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2, kReplyMs);

        QDBusConnection forger = Connect();
        for (int i = 0; i < 50; ++i) {
            QDBusMessage forged = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
            forged << id << (i % 2 ? QStringLiteral("default") : QStringLiteral("open-log"));
            QVERIFY(forger.send(forged));
        }
        // The bus has passed the forged signals on before it answers this;
        // the real click comes after them.
        QVERIFY(forger.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
        server.InvokeAction(id, "default");
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, kReplyMs);
        QTest::qWait(200);
        QCOMPARE(runs, 1);
    }

    void busWithoutTheServiceReportsOnceAndTriesAgain() {
        DBusNotificationService service(Connect());
        StderrCapture stderrCapture;
        service.ShowNotification(kKey, kSummary, "one");
        QTRY_VERIFY_WITH_TIMEOUT(!stderrCapture.Text().empty(), kReplyMs);
        service.ShowNotification(kKey, kSummary, "two");
        service.ShowNotification(kKey, kSummary, "three");

        // The desktop's service comes later: the latest notification reaches
        // it, those that failed or were overtaken do not.
        FakeNotificationServer server(Connect());
        QVERIFY(server.IsRegistered());
        service.ShowNotification(kKey, kSummary, "four");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1, kReplyMs);
        QCOMPARE(server.calls.front().body, QStringLiteral("four"));
        service.ShowNotification(kKey, kSummary, "five");
        QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2, kReplyMs);
        QCOMPARE(server.calls[1].body, QStringLiteral("five"));

        const std::string written = stderrCapture.Text();
        QCOMPARE(CountLines(written), 1);
        QVERIFY2(written.starts_with("hx_pagebot: デスクトップ通知を送れません: "),
                 written.c_str());
        QVERIFY2(written.find("org.freedesktop.DBus.Error.ServiceUnknown") != std::string::npos,
                 written.c_str());
    }

    void withoutASessionBusTheServiceIsNull() {
        const QDBusConnection none = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/hx-no-bus"), QStringLiteral("no-bus"));
        QVERIFY(!none.isConnected());
        StderrCapture stderrCapture;
        std::unique_ptr<NotificationService> service = CreateNotificationService(none);
        QVERIFY(dynamic_cast<NullNotificationService*>(service.get()) != nullptr);
        service->ShowNotification(kKey, kSummary, "news");
        const std::string written = stderrCapture.Text();
        QCOMPARE(CountLines(written), 1);
        QVERIFY2(written.starts_with("hx_pagebot: デスクトップ通知を送れません: "),
                 written.c_str());
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }

    void withASessionBusTheServiceIsTheDesktops() {
        StderrCapture stderrCapture;
        std::unique_ptr<NotificationService> service = CreateNotificationService(Connect());
        QVERIFY(dynamic_cast<DBusNotificationService*>(service.get()) != nullptr);
        QCOMPARE(stderrCapture.Text(), std::string());
    }
};

QTEST_GUILESS_MAIN(DBusNotificationServiceTest)
#include "test_dbus_notification_service.moc"
