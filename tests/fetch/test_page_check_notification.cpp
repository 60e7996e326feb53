#include <QTest>
#include <filesystem>

#include "FetchFixture.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "fetch/PageCheckRun.h"
#include "state/NotificationText.h"
#include "state/StatusTexts.h"
#include "testing/FileFixtures.h"
#include "testing/RecordingNotifications.h"

using hx::PageCheck;
using hx::testing::FetchFixture;
using hx::testing::RecordingNotificationService;
using hx::testing::ShownNotification;
using hx::testing::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

const QString kAddress = QStringLiteral("http://127.0.0.1/news");
// Normalised: ";TopNews;Hello.world;", then with "Goal!" and "Japan" more.
const QStringList kPage = {"<title>TopNews</title><p>Hello, world</p>"};
const QStringList kPageWithNews = {"<title>TopNews</title><p>Hello, world</p>",
                                   "<p>Goal!</p><p>Japan</p>"};

// A page check with the notification service in place, for the address
// above; `stored` is the snapshot before the read (none: the first read).
struct NotifyingRun : FetchFixture {
    RecordingNotificationService notifications;

    explicit NotifyingRun(const char* stored) {
        ctx.notifications = &notifications;
        state.SetCurrentAddress(kAddress);
        state.SetStatusText(hx::StatusTexts::FetchStarted);
        if (stored) WriteFileBytes(hx::SnapshotPath(AppDir(), "TopNews"), std::string(stored));
    }
    void Read(const QStringList& page) {
        transfer.chunks = page;
        PageCheck(runs, hx::TransferResponseCompleted);
        QVERIFY(RunEnds());
    }
};

}  // namespace

// Every read that finds new text tells the desktop once, besides the log,
// the alert box and the ticker; no other read does.
class PageCheckNotificationTest : public QObject {
    Q_OBJECT

  private slots:
    void newTextIsNotifiedBeforeTheAlertBox() {
        NotifyingRun run(";TopNews;Hello.world;\r\n");
        QVERIFY(run.UseAlert("Goal"));
        int shownAtAlert = -1;
        run.messages.onShow = [&](const QString&) {
            shownAtAlert = run.notifications.shown.size();
        };

        run.Read(kPageWithNews);

        const QList<ShownNotification> expected{{hx::kChosenPageNotificationKey,
                                                 QStringLiteral("hx_pagebot: 更新があります"),
                                                 kAddress + "\nGoal!\nJapan"}};
        QCOMPARE(run.notifications.shown, expected);
        // The box may stay open for a long time; the notification is out by then.
        QCOMPARE(shownAtAlert, 1);
        QCOMPARE(run.messages.messages.size(), 1);
        QVERIFY(fs::exists(hx::UpdateLogPath(run.AppDir(), {2024, 5, 24})));
    }

    void otherReadsAreNotNotified_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("page");
        QTest::newRow("first read") << QString() << kPageWithNews;
        QTest::newRow("no updates") << ";TopNews;Hello.world;Goal!;Japan;\r\n" << kPageWithNews;
        QTest::newRow("no snapshot key") << ";TopNews;\r\n" << QStringList{"no markup"};
    }
    void otherReadsAreNotNotified() {
        QFETCH(QString, stored);
        QFETCH(QStringList, page);
        const QByteArray bytes = stored.toUtf8();
        NotifyingRun run(stored.isNull() ? nullptr : bytes.constData());
        run.Read(page);
        QVERIFY(run.state.StatusText() != hx::StatusTexts::FetchStarted);  // the run ended
        QVERIFY(run.notifications.shown.isEmpty());
    }

    // The log cannot be written: the user is told of that once, and the
    // news is announced once, by the read that can record it, however many
    // reads come in between.
    void newTextIsNotifiedOnceItIsLogged() {
        NotifyingRun run(";TopNews;Hello.world;\r\n");
        const fs::path log = hx::UpdateLogPath(run.AppDir(), {2024, 5, 24});
        fs::create_directory(log);
        for (int read = 0; read < 3; ++read) {
            run.state.SetStatusText(hx::StatusTexts::FetchStarted);
            run.Read(kPageWithNews);
        }
        QVERIFY(run.notifications.shown.isEmpty());
        QCOMPARE(run.messages.messages.size(), 1);  // the log failure
        fs::remove(log);
        for (int read = 0; read < 2; ++read) {
            run.state.SetStatusText(hx::StatusTexts::FetchStarted);
            run.Read(kPageWithNews);
        }
        QCOMPARE(run.notifications.shown.size(), 1);
        QCOMPARE(run.messages.messages.size(), 1);
    }
};

QTEST_MAIN(PageCheckNotificationTest)
#include "test_page_check_notification.moc"
