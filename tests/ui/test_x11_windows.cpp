#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "platform/QtFileOpenDialog.h"
#include "platform/QtMessageBox.h"
#include "state/StatusTexts.h"
#include "store/AddressListFile.h"
#include "testing/FakeTransferClient.h"
#include "testing/FakeWindowTitleService.h"
#include "testing/FileFixtures.h"
#include "testing/RecordingServices.h"
#include "ui/Form1.h"
#include "ui/QtJapaneseTexts.h"
#include "ui/StatusLine.h"
#include "watch/Watcher.h"

using namespace hx;
using namespace hx::testing;
namespace fs = std::filesystem;

namespace {

const QString kPage = QStringLiteral("http://127.0.0.1:8765/index.html");
const QString kPageText = QStringLiteral(
    ";サンプルニュース;今日のニュース;新しい駅が開業しました;週末は晴れの予報です;"
    "GoalforJapan!;");

QString Artefacts() { return qEnvironmentVariable("HX_BINARY_DIR") + "/artefacts"; }

// Saves what the screen shows of `window`, its window manager's frame and
// title bar included, as artefacts/<name>.png.
bool SaveScreenshot(QWidget& window, const QString& name) {
    QTest::qWait(500);  // painted, and framed by the window manager
    const QString screen = Artefacts() + "/screen.png";
    if (QProcess::execute(QStringLiteral("import"), {"-window", "root", screen}) != 0) return false;
    const QImage shot = QImage(screen).copy(window.frameGeometry());
    QFile::remove(screen);
    const QString file = Artefacts() + "/" + name + ".png";
    qInfo("screenshot: %s", qPrintable(file));
    return !shot.isNull() && shot.save(file);
}

// The main window with the real message boxes and file dialog on the test X
// server; the rest is faked.
struct MainWindow {
    QTemporaryDir dir;
    FakeWindowTitleService titles;
    FakeTransferClient transfer;
    QtMessageBox messages;
    RecordingShellOpener shell;
    QtFileOpenDialog files;
    FixedClock clock{QDate(2024, 5, 24)};
    ScriptedEventPump pump;
    Watcher watcher{titles, transfer, messages, shell, files, clock, pump};
    Form1 form{watcher};

    MainWindow() {
        messages.SetOwner(&form);
        files.SetOwner(&form);
    }
    fs::path AppDir() const { return fs::path(dir.path().toStdString()); }
    bool StartUp() {
        return watcher.StartUp({[] { return true; }, [this] { return AppDir(); }});
    }
    bool Show() {
        form.show();
        return QTest::qWaitForWindowActive(&form);
    }
};

// Runs `look` on the modal window once it is up and framed, then closes it.
void OnModalWindow(const std::function<void(QWidget&)>& look) {
    QTimer::singleShot(0, [look] {
        QWidget* window = nullptr;
        if (!QTest::qWaitFor([&] { return (window = QApplication::activeModalWidget()); })) return;
        (void)QTest::qWaitForWindowActive(window);
        (void)QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, 2000);
        look(*window);
        if (QApplication::activeModalWidget() == window) window->close();
    });
}

bool Near(QPoint a, QPoint b) { return (a - b).manhattanLength() <= 6; }

QString PointText(QPoint p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); }

}  // namespace

// The windows as a user sees them under a real window manager (openbox):
// where the message boxes appear, whether their captions fit the title bar,
// and a screenshot of each window in build/test/artefacts.
class X11WindowsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty());
        QVERIFY(QDir().mkpath(Artefacts()));
        QVERIFY(InstallJapaneseQtTexts(*qApp));
    }

    // The welcome box of the first start comes before the main window: in
    // the middle of the screen, its caption whole in the title bar.
    void startUpBoxIsCentredOnTheScreen() {
        MainWindow w;
        QRect client;
        QRect screen;
        bool saved = false;
        OnModalWindow([&](QWidget& box) {
            client = box.geometry();
            screen = box.screen()->availableGeometry();
            saved = SaveScreenshot(box, QStringLiteral("message-box-welcome"));
        });
        QVERIFY(w.StartUp());
        QVERIFY(saved);
        QVERIFY(!w.form.isVisible());
        // With no window of the program to go by, the box's frame is not known
        // before it shows: its inside is centred.
        QVERIFY2(Near(client.center(), screen.center()),
                 qPrintable(PointText(client.center()) + " / " + PointText(screen.center())));
    }

    // Later boxes come over the main window, wherever it is.
    void laterBoxIsCentredOnTheMainWindow() {
        MainWindow w;
        WriteFileBytes(AddressListPath(w.AppDir()), kPage.toStdString() + "\r\n");
        QVERIFY(w.StartUp());
        w.form.move(120, 90);
        QVERIFY(w.Show());
        QTest::qWait(300);
        const QPoint mainCentre = w.form.frameGeometry().center();
        QRect frame;
        int needed = 0;
        bool saved = false;
        OnModalWindow([&](QWidget& box) {
            frame = box.frameGeometry();
            QFont titleFont = box.font();
            titleFont.setBold(true);
            needed = QFontMetrics(titleFont).horizontalAdvance(QStringLiteral("hx_pagebot")) +
                     4 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight);
            saved = SaveScreenshot(box, QStringLiteral("message-box"));
        });
        w.messages.ShowMessage(QStringLiteral(" Goal\r\n"));
        QVERIFY(saved);
        QVERIFY2(Near(frame.center(), mainCentre),
                 qPrintable(PointText(frame.center()) + " / " + PointText(mainCentre)));
        QVERIFY2(frame.width() >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(frame.width()).arg(needed)));
    }

    // The main window after a page was read, and each window it opens.
    void windowsAsShown() {
        MainWindow w;
        WriteFileBytes(AddressListPath(w.AppDir()), kPage.toStdString() + "\r\n");
        WriteFileBytes(w.AppDir() / "更新箇所 5 24.txt", "");
        QVERIFY(w.StartUp());
        w.watcher.State().SetAddressBoxText(kPage);
        w.watcher.State().SetPageText(kPageText);
        w.watcher.State().SetStatusText(StatusTexts::ReadCompleted);
        QVERIFY(w.Show());
        QVERIFY(SaveScreenshot(w.form, QStringLiteral("main-window")));

        // With X11's own fonts every fixed status text still fits.
        auto* status = w.form.findChild<StatusLine*>(QStringLiteral("Text2"));
        for (const QString& text :
             {StatusTexts::RunningTransferCancelled, StatusTexts::TickerStopped,
              StatusTexts::NoSnapshotKey, StatusTexts::StopWithoutTicker}) {
            w.watcher.State().SetStatusText(text);
            QVERIFY2(QFontMetrics(status->font()).horizontalAdvance(text) + 1 <= status->TextRoom(),
                     qPrintable(text));
        }
        QVERIFY(SaveScreenshot(w.form, QStringLiteral("main-window-longest-status")));
        w.watcher.State().SetStatusText(StatusTexts::ReadCompleted);

        bool saved = false;
        OnModalWindow([&](QWidget& window) {
            saved = SaveScreenshot(window, QStringLiteral("settings-window"));
        });
        w.form.ShowSettingsWindow();
        QVERIFY(saved);

        saved = false;
        OnModalWindow([&](QWidget& window) {
            saved = SaveScreenshot(window, QStringLiteral("about-window"));
        });
        w.form.ShowAboutWindow();
        QVERIFY(saved);

        saved = false;
        OnModalWindow([&](QWidget& window) {
            saved = qobject_cast<QFileDialog*>(&window) &&
                    SaveScreenshot(window, QStringLiteral("open-log-dialog"));
        });
        QCOMPARE(
            w.files.ShowOpen(w.dir.path(), QStringLiteral("テキストログファイル (*.txt)|*.txt|")),
            QString());
        QVERIFY(saved);
    }
};

QTEST_MAIN(X11WindowsTest)
#include "test_x11_windows.moc"
