#include <QDBusConnection>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "state/WatchState.h"
#include "testing/FakeNotificationServer.h"
#include "testing/FileFixtures.h"
#include "testing/LocalHttpServer.h"
#include "testing/PrivateSessionBus.h"
#include "testing/X11TestWindows.h"

using namespace hx::testing;
namespace fs = std::filesystem;

namespace {

constexpr int kStartMs = 60'000;  // a sanitizer build starts slowly
constexpr int kStepMs = 30'000;

const QByteArray kFirstPage =
    "<html><head><title>E2E News</title></head>"
    "<body><p>Nothing new yet</p></body></html>";
const QByteArray kChangedPage =
    "<html><head><title>E2E News</title></head>"
    "<body><p>Nothing new yet</p><p>Goal for Japan</p></body></html>";

// What the page check makes of the new paragraph, and what the ticker
// scrolls through a borrowed title.
const QByteArray kChangeText = " GoalforJapan\r\n";
const QByteArray kTickerText = kChangeText + "..." + QByteArray(20, ' ') + kChangeText;
// A title shows each line end as one blank.
const QByteArray kTickerTitle = QByteArray(kTickerText).replace("\r\n", " ");

const QByteArray kWelcomeText = "hx_pagebotをご利用頂き誠にありがとうございます";

bool Xdotool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// The text on the X clipboard, or empty when nobody holds it.
QByteArray ClipboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    if (!xclip.waitForFinished(5000) || xclip.exitCode() != 0) return {};
    return xclip.readAllStandardOutput();
}

// A portable copy of the program: the built executable in a folder of its
// own, where it keeps its files, with its own single-instance lock, started
// on the test X server and killed if a test leaves it running.
struct PortableProgram {
    QTemporaryDir programDir;
    QTemporaryDir runtimeDir;
    const fs::path folder{programDir.path().toStdString()};
    QProcess app;

    PortableProgram() = default;
    PortableProgram(const PortableProgram&) = delete;
    PortableProgram& operator=(const PortableProgram&) = delete;
    ~PortableProgram() {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }

    // False when the built program could not be copied or started.
    bool Start(const QString& sessionBusAddress = {}) {
        const QString built = qEnvironmentVariable("HX_BINARY_DIR") + "/hx_pagebot";
        const QString program = programDir.filePath("hx_pagebot");
        if (!QFile::exists(program) && !QFile::copy(built, program)) return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        if (!sessionBusAddress.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBusAddress);
        // libxkbcommon-x11 hands strndup a name that is not NUL-terminated
        // (reading within its length): strict string checks would stop the
        // program in Qt's connection set-up.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        asan.replace(QStringLiteral("strict_string_checks=1"),
                     QStringLiteral("strict_string_checks=0"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(program, {});
        return app.waitForStarted();
    }
};

// The desktop's notification service, on a session bus of the test's own;
// each test names its connection (a name is kept for the whole process).
struct PrivateDesktop {
    PrivateSessionBus bus;
    FakeNotificationServer service;

    explicit PrivateDesktop(const QString& connectionName)
        : service(QDBusConnection::connectToBus(QString::fromStdString(bus.Address()),
                                                connectionName)) {}
    bool IsUp() const { return bus.IsRunning() && service.IsRegistered(); }
    QString Address() const { return QString::fromStdString(bus.Address()); }
};

}  // namespace

// The program as a user meets it: the real executable started from its own
// program folder on the test X server, a page served from this machine, the
// keyboard through xdotool, and another program's window borrowed by the
// ticker.
class EndToEndTest : public QObject {
    Q_OBJECT
  private:
    X11TestClient client_;

    // The managed window with this exact title, once it is there.
    xcb_window_t WaitForWindow(const QByteArray& title, int timeoutMs = kStepMs) {
        xcb_window_t window = XCB_WINDOW_NONE;
        (void)QTest::qWaitFor(
            [&] {
                window = client_.FindClient(title);
                return window != XCB_WINDOW_NONE;
            },
            timeoutMs);
        return window;
    }

    // Activates the main window, clicks into the address box's text and
    // types `keys`.
    bool TypeInAddressBox(xcb_window_t mainWindow, const QStringList& keys) {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
            client_.Connection(), xcb_get_geometry(client_.Connection(), mainWindow), nullptr);
        if (!geometry) return false;
        const int menuBar = geometry->height - 199;  // above the client area
        std::free(geometry);
        if (!client_.Activate(mainWindow)) return false;
        Xdotool({"mousemove", "--window", QString::number(mainWindow), "100",
                 QString::number(menuBar + 18), "click", "1"});
        return Xdotool(QStringList{"sleep", "0.3", "key", "--delay", "300"} + keys);
    }

    // Types `keys` into the address box until the page request arrives (a
    // key sent before the window has the keyboard focus is lost; a list left
    // open is closed before the next try).
    bool ChooseUntilRequested(xcb_window_t mainWindow, const QStringList& keys,
                              const LocalHttpServer& server, int requests) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!TypeInAddressBox(mainWindow, keys)) continue;
            if (QTest::qWaitFor([&] { return server.requests.size() >= requests; }, 5000)) {
                return true;
            }
            Xdotool({"key", "Escape"});
        }
        return false;
    }

  private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs an X server ($DISPLAY)");
        QVERIFY(client_.IsConnected());
        for (const char* tool : {"xdotool", "import", "xclip"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(), tool);
        }
        QVERIFY2(client_.FindClient("Pipopa") == XCB_WINDOW_NONE, "another main window is up");
    }

    // The very first start greets the user before the main window shows;
    // the greeting names the program and can be copied with Ctrl+C. Alert
    // words written into the settings file before that first start count at
    // once: the user adds an address, chooses it in the opened list with the
    // keyboard, and news with an alert word raises the box.
    void firstStartGreetsAndAlerts() {
        LocalHttpServer server;
        QVERIFY(server.IsListening());
        server.Serve("/news.html", HttpResponse::Page(kFirstPage));
        const QString pageUrl = server.Url("/news.html");
        PortableProgram copy;
        const fs::path& folder = copy.folder;
        QProcess& app = copy.app;
        WriteFileBytes(folder / "hx_pagebot.ini", "[Hx_pagebot]\r\nAlert=速報;Goal\r\n");
        QVERIFY(copy.Start());

        const xcb_window_t welcome = WaitForWindow("hx_pagebot", kStartMs);
        QVERIFY(welcome != XCB_WINDOW_NONE);
        QCOMPARE(client_.FindClient("Pipopa"), XCB_WINDOW_NONE);
        QByteArray copied;
        for (int attempt = 0; attempt < 4 && copied != kWelcomeText; ++attempt) {
            if (client_.Activate(welcome)) Xdotool({"sleep", "0.3", "key", "ctrl+c"});
            (void)QTest::qWaitFor([&] { return (copied = ClipboardText()) == kWelcomeText; }, 3000);
        }
        QCOMPARE(copied, kWelcomeText);
        QVERIFY(client_.Activate(welcome));
        QVERIFY(Xdotool({"sleep", "0.3", "key", "Return"}));

        const xcb_window_t mainWindow = WaitForWindow("Pipopa");
        QVERIFY(mainWindow != XCB_WINDOW_NONE);
        QCOMPARE(ReadFileBytes(folder / "address.log"),
                 hx::kBuiltInDefaultAddress.toStdString() + "\r\n");

        // The address typed into the box and added (Tab to 追加, Space).
        for (int attempt = 0;
             attempt < 4 &&
             !ReadFileBytes(folder / "address.log").ends_with(pageUrl.toStdString() + "\r\n");
             ++attempt) {
            TypeInAddressBox(mainWindow, {"ctrl+a", "BackSpace"});
            Xdotool({"type", "--delay", "30", pageUrl});
            Xdotool({"key", "--delay", "300", "Tab", "space"});
            QTest::qWait(500);
        }
        QVERIFY(ReadFileBytes(folder / "address.log").ends_with(pageUrl.toStdString() + "\r\n"));
        const QStringList chooseInOpenList = {"alt+Down", "Home", "Down", "Return"};
        QVERIFY(ChooseUntilRequested(mainWindow, chooseInOpenList, server, 1));
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(folder / "E2ENews.txt"), kStepMs);
        // This time Return is held down a while, repeating, as the box opens.
        server.Serve("/news.html", HttpResponse::Page(kChangedPage));
        for (int attempt = 0; attempt < 4 && server.requests.size() < 2; ++attempt) {
            TypeInAddressBox(mainWindow, {"alt+Down", "Home", "Down"});
            Xdotool({"keydown", "Return", "sleep", "1.5", "keyup", "Return"});
            if (!QTest::qWaitFor([&] { return server.requests.size() >= 2; }, 5000))
                Xdotool({"key", "Escape"});
        }
        QCOMPARE(server.requests.size(), 2);
        const xcb_window_t alert = WaitForWindow("hx_pagebot");
        QVERIFY2(alert != XCB_WINDOW_NONE, "no alert box");
        QVERIFY(client_.Activate(alert));
        QVERIFY(Xdotool({"sleep", "0.3", "key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(client_.FindClient("hx_pagebot") == XCB_WINDOW_NONE, kStepMs);

        for (int attempt = 0; attempt < 4 && app.state() != QProcess::NotRunning; ++attempt) {
            if (client_.Activate(mainWindow)) Xdotool({"sleep", "0.3", "key", "ctrl+x"});
            app.waitForFinished(5000);
        }
        QCOMPARE(app.state(), QProcess::NotRunning);
        QCOMPARE(app.exitCode(), 0);
    }

    void userWatchesAPage() {
        LocalHttpServer server;
        QVERIFY(server.IsListening());
        server.Serve("/news.html", HttpResponse::Page(kFirstPage));
        const QString pageUrl = server.Url("/news.html");
        PrivateDesktop privateDesktop(QStringLiteral("desktop"));
        QVERIFY2(privateDesktop.IsUp(), privateDesktop.bus.Error().c_str());
        const FakeNotificationServer& desktop = privateDesktop.service;
        PortableProgram copy;
        const fs::path& folder = copy.folder;
        QProcess& app = copy.app;
        WriteFileBytes(folder / "address.log", pageUrl.toStdString() + "\r\n");
        WriteFileBytes(folder / "hx_pagebot.ini", "[Hx_pagebot]\r\nAlert=Goal\r\nTIME=5\r\n");
        QVERIFY(copy.Start(privateDesktop.Address()));

        // In the address box, Down chooses the first entry of the list.
        const xcb_window_t mainWindow = WaitForWindow("Pipopa", kStartMs);
        QVERIFY(mainWindow != XCB_WINDOW_NONE);
        QVERIFY(ChooseUntilRequested(mainWindow, {"Down"}, server, 1));

        const fs::path snapshot = folder / "E2ENews.txt";
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(snapshot) && fs::file_size(snapshot) > 0, kStepMs);
        QCOMPARE(ReadFileBytes(snapshot), std::string(";E2ENews;Nothingnewyet;\r\n"));
        QCOMPARE(server.requests.size(), 1);

        // The main window as it looks now, kept for whoever reads the results.
        const QString artefacts = qEnvironmentVariable("HX_BINARY_DIR") + "/artefacts";
        QVERIFY(QDir().mkpath(artefacts));
        const QString shot = artefacts + "/e2e-main-window.png";
        QFile::remove(shot);
        QTest::qWait(500);  // let the page text be painted
        QCOMPARE(QProcess::execute("import", {"-window", QString::number(mainWindow), shot}), 0);
        const QImage image(shot);
        QCOMPARE(image.width(), 346);
        QVERIFY(image.height() > 199);
        qInfo("screenshot of the main window: %s", qPrintable(shot));

        // Another program's window, and news on the page.
        const xcb_window_t editor = client_.CreateWindow(
            {QByteArray("E2E editor"), QByteArray("E2E editor"), QByteArray("STRING")});
        server.Serve("/news.html", HttpResponse::Page(kChangedPage));

        // Choosing the entry again, in the opened list, fetches at once.
        QVERIFY(ChooseUntilRequested(mainWindow, {"alt+Down", "Return"}, server, 2));

        // The new text is logged, and the alert word raises the box.
        const QDate today = QDate::currentDate();
        const fs::path log =
            folder /
            QStringLiteral("更新箇所 %1 %2.txt").arg(today.month()).arg(today.day()).toStdString();
        // Waits for the whole record: the file exists a moment before its bytes.
        QTRY_VERIFY_WITH_TIMEOUT(
            fs::exists(log) && ReadFileBytes(log).ends_with(kChangeText.toStdString()), kStepMs);
        const std::string record = ReadFileBytes(log);
        QVERIFY2(record.find("\r\nhx_pagebot\r\n") != std::string::npos, record.c_str());
        QVERIFY(record.find("指定先URL" + pageUrl.toStdString() + "\r\n") != std::string::npos);
        QVERIFY(record.ends_with("=\r\n" + kChangeText.toStdString()));
        const xcb_window_t alert = WaitForWindow("hx_pagebot");
        QVERIFY(alert != XCB_WINDOW_NONE);
        // The desktop has the news too, while the box is still open.
        QTRY_COMPARE_WITH_TIMEOUT(desktop.calls.size(), 1, kStepMs);
        QCOMPARE(desktop.calls.front().body, pageUrl + "\nGoalforJapan");
        QVERIFY(client_.Activate(alert));
        QVERIFY(Xdotool({"sleep", "0.3", "key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(client_.FindClient("hx_pagebot") == XCB_WINDOW_NONE, kStepMs);
        // The snapshot is saved once the box is closed, in the program's own time.
        QTRY_COMPARE_WITH_TIMEOUT(ReadFileBytes(snapshot),
                                  std::string(";E2ENews;Nothingnewyet;GoalforJapan;\r\n"), kStepMs);

        // The user moves to the other program: its title scrolls the news.
        QVERIFY(client_.Activate(editor));
        const QByteArray cycle = kTickerTitle + kTickerTitle;
        QByteArray firstSeen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QByteArray title = client_.Property(editor, "_NET_WM_NAME").bytes;
                if (title.size() != kTickerTitle.size() || !cycle.contains(title)) return false;
                if (firstSeen.isEmpty()) firstSeen = title;
                return title != firstSeen;  // and it moves
            }(),
            kStepMs);
        // The main window has its own title back.
        QTRY_VERIFY_WITH_TIMEOUT(client_.FindClient("Pipopa") == mainWindow, kStepMs);

        // Ctrl+X with the address list dropped down ends the program.
        for (int attempt = 0; attempt < 4 && app.state() != QProcess::NotRunning; ++attempt) {
            TypeInAddressBox(mainWindow, {"alt+Down", "ctrl+x"});
            app.waitForFinished(5000);
        }
        QCOMPARE(app.state(), QProcess::NotRunning);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(desktop.calls.size(), 1);
    }

    // Closing the main window while a run works on a large page ends the
    // run there: no alert box and no notification come after the window has
    // gone, the program ends, and the files are whole (written or not).
    void closingDuringARunEndsIt() {
        LocalHttpServer server;
        QVERIFY(server.IsListening());
        server.Serve("/news.html", HttpResponse::Page(kFirstPage));
        const QString pageUrl = server.Url("/news.html");
        PrivateDesktop privateDesktop(QStringLiteral("desktop of the closing test"));
        QVERIFY2(privateDesktop.IsUp(), privateDesktop.bus.Error().c_str());
        const FakeNotificationServer& desktop = privateDesktop.service;
        PortableProgram copy;
        const fs::path& folder = copy.folder;
        QProcess& app = copy.app;
        WriteFileBytes(folder / "address.log", pageUrl.toStdString() + "\r\n");
        WriteFileBytes(folder / "hx_pagebot.ini", "[Hx_pagebot]\r\nAlert=Goal\r\nTIME=5\r\n");
        QVERIFY(copy.Start(privateDesktop.Address()));
        const xcb_window_t mainWindow = WaitForWindow("Pipopa", kStartMs);
        QVERIFY(mainWindow != XCB_WINDOW_NONE);
        QVERIFY(ChooseUntilRequested(mainWindow, {"Down"}, server, 1));
        const fs::path snapshot = folder / "E2ENews.txt";
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(snapshot) && fs::file_size(snapshot) > 0, kStepMs);
        const std::string firstSnapshot = ReadFileBytes(snapshot);

        // 16 MB of new text with an alert word: the run takes a while.
        QByteArray page = "<html><head><title>E2E News</title></head><body><p>Goal</p>";
        for (int i = 0; page.size() < 16 * 1024 * 1024; ++i)
            page += QByteArray("<p>article ") + QByteArray::number(i) + " body text</p>";
        page += "</body></html>";
        server.Serve("/news.html", HttpResponse::Page(page));
        QVERIFY(ChooseUntilRequested(mainWindow, {"alt+Down", "Return"}, server, 2));
        QTest::qWait(300);
        QVERIFY2(client_.FindClient("hx_pagebot") == XCB_WINDOW_NONE, "the run ended too soon");
        QElapsedTimer sinceClose;
        sinceClose.start();
        for (int attempt = 0; attempt < 4 && app.state() != QProcess::NotRunning; ++attempt) {
            if (client_.Activate(mainWindow)) Xdotool({"key", "ctrl+x"});
            bool boxSeen = false;
            (void)QTest::qWaitFor(
                [&] {
                    boxSeen = boxSeen || client_.FindClient("hx_pagebot") != XCB_WINDOW_NONE;
                    return app.state() == QProcess::NotRunning;
                },
                5000);
            QVERIFY2(!boxSeen, "an alert box came after closing");
        }
        QCOMPARE(app.state(), QProcess::NotRunning);
        qInfo("closed during a run, gone after %lld ms (sanitizer build)", sinceClose.elapsed());
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(desktop.calls.size(), 0);

        // Whatever the run had written is whole.
        const std::string stored = ReadFileBytes(snapshot);
        QVERIFY(stored == firstSnapshot ||
                (stored.size() > 8 * 1024 * 1024 && stored.ends_with(";\r\n")));
        const QDate today = QDate::currentDate();
        const fs::path log =
            folder /
            QStringLiteral("更新箇所 %1 %2.txt").arg(today.month()).arg(today.day()).toStdString();
        if (fs::exists(log)) {
            const std::string record = ReadFileBytes(log);
            QVERIFY(record.starts_with(std::string(46, '=') + "\r\nhx_pagebot\r\n"));
            QVERIFY(record.ends_with("bodytext\r\n"));
        }
    }
};

QTEST_GUILESS_MAIN(EndToEndTest)
#include "test_x11_end_to_end.moc"
