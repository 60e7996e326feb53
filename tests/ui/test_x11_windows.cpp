#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>

#include "adapters/CurlTransferClient.h"
#include "adapters/QtFileOpenDialog.h"
#include "adapters/QtMessageBox.h"
#include "fetch/FetchControl.h"
#include "state/RoundTexts.h"
#include "state/StatusTexts.h"
#include "state/TransferFailureTexts.h"
#include "state/WatchListModel.h"
#include "store/AddressListFile.h"
#include "store/Settings.h"
#include "testing/FakeTransferClient.h"
#include "testing/FakeWindowTitleService.h"
#include "testing/FileFixtures.h"
#include "testing/LocalHttpServer.h"
#include "testing/PageCheckWait.h"
#include "testing/RecordingServices.h"
#include "ui/Form1.h"
#include "ui/QtJapaneseTexts.h"
#include "ui/StatusLine.h"
#include "ui/WatchListWindow.h"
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
    // `transfers` makes the transfer of each page a round reads.
    bool StartUp(std::function<std::unique_ptr<TransferClient>()> transfers = {}) {
        return watcher.StartUp(
            {[] { return true; }, [this] { return AppDir(); }, {}, std::move(transfers)});
    }
    // One minute of Timer1.
    void Tick() {
        QTimerEvent event(watcher.PollTimer().timerId());
        QCoreApplication::sendEvent(const_cast<QTimer*>(&watcher.PollTimer()), &event);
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
        // Until the frame is known: before that Qt gives the inside, or a
        // 1 × 1 frame at its corner.
        (void)QTest::qWaitFor(
            [&] {
                const QRect frame = window->frameGeometry();
                return frame != window->geometry() && frame.contains(window->geometry());
            },
            2000);
        look(*window);
        if (QApplication::activeModalWidget() == window) window->close();
    });
}

bool Near(QPoint a, QPoint b) { return (a - b).manhattanLength() <= 6; }

QString PointText(QPoint p) { return QStringLiteral("%1,%2").arg(p.x()).arg(p.y()); }

QString RectText(QRect r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// 25 headlines of 55 Japanese characters, as the page check gives new text.
QString Headlines() {
    const QString headline = QStringLiteral(
        "サッカー日本代表が強豪相手に逆転勝ちしグループ首位に立ち決勝トーナメント進出を決めました今"
        "夜の試合の結果速報");
    QString text;
    for (int i = 0; i < 25; ++i) {
        text += QStringLiteral(" %1%2\r\n").arg(headline).arg(i % 10);
    }
    return text;
}

// One segment of 5,215 characters (page text has no blanks) between short
// ones.
QString LongSegment() {
    QString segment;
    while (segment.size() < 5200) segment += QStringLiteral("速報Japanwins2対1のスコア");
    segment = segment.left(5200) + QStringLiteral("ここが最後の十五文字ですEND");
    return QStringLiteral(" 新着\r\n ") + segment + QStringLiteral("\r\n");
}

// What an alert box shows, looked at through its text area the way a user
// goes through it with the keyboard.
struct AlertBoxLook {
    QRect frame;
    QRect screen;
    bool hasTextArea = false;
    bool scrollsSideways = true;
    bool scrollsDown = false;
    // Rows gone through with Shift+End and Shift+Down until the selection
    // was the whole text, and whether each row's end was in view.
    int rows = 0;
    bool allRowsSelected = false;
    bool rowEndsInView = true;
    // The caret at the end of the text, in view, and the last characters
    // selected from there.
    bool endInView = false;
    QString endCopied;
    bool saved = false;
};

QRect CaretInView(QAbstractScrollArea& view) {
    return view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
}

bool InViewport(QAbstractScrollArea& view, QRect caret) {
    return !caret.isEmpty() && view.viewport()->geometry().contains(caret);
}

void WalkRows(QAbstractScrollArea& view, const QString& whole, AlertBoxLook& look) {
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    for (look.rows = 1; look.rows < 400; ++look.rows) {
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        look.rowEndsInView = look.rowEndsInView && InViewport(view, CaretInView(view));
        if (view.inputMethodQuery(Qt::ImCurrentSelection).toString() == whole) {
            look.allRowsSelected = true;
            return;
        }
        QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    }
}

// The end of the text, and the `count` characters before it.
void LookAtEnd(QAbstractScrollArea& view, int count, AlertBoxLook& look) {
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    look.endInView = InViewport(view, CaretInView(view));
    for (int i = 0; i < count; ++i) QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    look.endCopied = QApplication::clipboard()->text();
}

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

    // An alert box over the main window, whatever its text: the text wraps
    // at the box's width (anywhere in a run without breaks), every character
    // of it can be reached and selected, and the box fits the screen,
    // centred on the main window. Screenshots: alert-box-*.png.
    void alertBoxes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<int>("minRows");     // 0: not walked row by row
        QTest::addColumn<bool>("fits");       // no scrolling down
        QTest::addColumn<bool>("shotAtEnd");  // the screenshot shows the end
        QTest::newRow("25 headlines") << Headlines() << "alert-box-long" << 50 << false << false;
        QTest::newRow("a 5,215-character segment")
            << LongSegment() << "alert-box-long-segment-end" << 0 << false << true;
        QTest::newRow("one word of 300 characters")
            << QStringLiteral(" Japanwins") + QString(290, QLatin1Char('x')) + "\r\n"
            << "alert-box-short" << 4 << true << false;
    }
    void alertBoxes() {
        QFETCH(QString, text);
        QFETCH(QString, screenshot);
        QFETCH(int, minRows);
        QFETCH(bool, fits);
        QFETCH(bool, shotAtEnd);
        MainWindow w;
        WriteFileBytes(AddressListPath(w.AppDir()), kPage.toStdString() + "\r\n");
        QVERIFY(w.StartUp());
        QVERIFY(w.Show());
        // Away from the middle of the screen, with room for a tall box; moved
        // once shown, so that the window manager's own placement is over.
        const QPoint mainPlace(300, 300);
        w.form.move(mainPlace);
        QTRY_VERIFY(Near(w.form.frameGeometry().topLeft(), mainPlace));
        QTest::qWait(300);
        const QPoint mainCentre = w.form.frameGeometry().center();
        const QString whole = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        AlertBoxLook look;
        OnModalWindow([&](QWidget& box) {
            // The window manager's frame, asked for afresh: a busy machine
            // may frame the box late, and place it only after framing it at
            // the screen's corner.
            const auto frame = [&box] { return box.windowHandle()->frameGeometry(); };
            (void)QTest::qWaitFor(
                [&] {
                    return frame() != box.geometry() && frame().contains(box.geometry()) &&
                           Near(frame().center(), mainCentre);
                },
                5000);
            look.frame = frame();
            look.screen = box.screen()->availableGeometry();
            auto* view = box.findChild<QAbstractScrollArea*>();
            if (!view) {
                look.saved = SaveScreenshot(box, screenshot);
                return;
            }
            look.hasTextArea = true;
            look.scrollsSideways = view->horizontalScrollBar()->isVisible();
            // On a busy machine the box may still be taking its final size
            // when it is placed: a text that fits loses its bar once it has.
            if (fits) {
                (void)QTest::qWaitFor([view] { return view->verticalScrollBar()->maximum() == 0; },
                                      2000);
            }
            look.scrollsDown = view->verticalScrollBar()->maximum() > 0;
            view->setFocus();
            if (minRows > 0) WalkRows(*view, whole, look);
            LookAtEnd(*view, 4, look);
            QTest::keyClick(view, shotAtEnd ? Qt::Key_Left : Qt::Key_Home,
                            shotAtEnd ? Qt::NoModifier : Qt::ControlModifier);
            look.saved = SaveScreenshot(box, screenshot);
        });
        w.messages.ShowMessage(text);
        QVERIFY(look.saved);
        QVERIFY2(look.screen.contains(look.frame), qPrintable(RectText(look.frame)));
        QVERIFY2(Near(look.frame.center(), mainCentre),
                 qPrintable(PointText(look.frame.center()) + " / " + PointText(mainCentre)));
        QVERIFY2(look.frame.width() <= look.screen.width() / 2, qPrintable(RectText(look.frame)));
        QVERIFY(look.hasTextArea);
        QVERIFY(!look.scrollsSideways);
        QCOMPARE(look.scrollsDown, !fits);
        if (minRows > 0) {
            QVERIFY(look.allRowsSelected);
            QVERIFY2(look.rows >= minRows, qPrintable(QString::number(look.rows)));
            QVERIFY(look.rowEndsInView);
        }
        QVERIFY(look.endInView);
        QCOMPARE(look.endCopied, whole.right(4));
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

    // A page set up in the page settings window on a real X server: its
    // preview of the last read (screenshot page-settings-window), then two
    // reads that go by the settings saved.
    void pageSetUpInItsSettingsWindow() {
        MainWindow w;
        WriteFileBytes(AddressListPath(w.AppDir()), kPage.toStdString() + "\r\n");
        QVERIFY(w.StartUp());
        w.watcher.State().SetCurrentAddress(kPage);
        QVERIFY(w.Show());
        const auto read = [&w](int views, const QString& news) {
            hx::StartFetch(w.watcher.Context());
            w.transfer.chunks = {
                QStringLiteral(
                    "<html><head><title>サンプルニュース</title><script>var token = %1;</script>"
                    "</head><body><div id=\"menu\"><p>ホーム</p><p>ランキング %1位</p></div>"
                    "<div id=\"main\"><p>今日のニュース</p><p>閲覧数 %1</p>%2</div>"
                    "</body></html>")
                    .arg(views)
                    .arg(news)};
            w.transfer.Finish();
            return hx::testing::WaitForPageCheckEnd(w.watcher.State());
        };
        QVERIFY(read(100, {}));
        w.form.findChild<QAction*>(QStringLiteral("menuPageSettings"))->trigger();
        PageSettingsWindow* window = w.form.OpenPageSettingsWindow();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        window->findChild<QPlainTextEdit*>("selectorsBox")->setPlainText("#main");
        window->findChild<QCheckBox*>("dropScriptsBox")->setChecked(true);
        window->findChild<QPlainTextEdit*>("ignoreBox")
            ->setPlainText(QStringLiteral("^閲覧数\\d+$"));
        window->RefreshPreview();
        QVERIFY(
            window->findChild<QPlainTextEdit*>("previewBox")
                ->toPlainText()
                .contains(QStringLiteral("新しくても更新としない部分（無視するパターン）（1）")));
        QVERIFY(SaveScreenshot(*window, QStringLiteral("page-settings-window")));
        QTest::mouseClick(window->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(!w.form.OpenPageSettingsWindow());

        QVERIFY(read(101, {}));
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::NoUpdates);
        QVERIFY(read(102, QStringLiteral("<p>新しい駅が開業しました</p>")));
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::ReadCompleted);
        QVERIFY(w.watcher.State().TickerText().startsWith(
            QStringLiteral(" 新しい駅が開業しました\r\n...")));
    }

    // Rounds over four local pages, one of them gone, switched on from the
    // menu on a real X server; 監視一覧 then shows every page's last read
    // (screenshot watch-list-window).
    void watchListAfterTwoRounds() {
        LocalHttpServer server;
        QVERIFY(server.IsListening());
        const auto page = [](const QString& title, const QString& text) {
            return HttpResponse::Page(
                QStringLiteral("<title>%1</title><p>%2</p>").arg(title, text).toUtf8(),
                "text/html; charset=utf-8");
        };
        server.Serve("/news.html", page("駅前ニュース", "新しい駅が開業しました"));
        server.Serve("/weather.html", page("週末の天気", "週末は晴れの予報です"));
        server.Serve("/sports.html", page("スポーツ速報", "試合は明日の午後です"));
        const QStringList addresses = {server.Url("/news.html"), server.Url("/weather.html"),
                                       server.Url("/sports.html"), server.Url("/closed.html")};
        MainWindow w;
        WriteFileBytes(AddressListPath(w.AppDir()), addresses.join("\r\n").toStdString() + "\r\n");
        WriteFileBytes(SettingsPath(w.AppDir()), "[Hx_pagebot]\r\nTIME=1\r\nDefultURL=" +
                                                     addresses[0].toStdString() + "\r\n");
        QVERIFY(w.StartUp([] { return std::make_unique<CurlTransferClient>(); }));
        QVERIFY(w.Show());
        w.Tick();  // the count starts: the next minute polls
        w.form.findChild<QAction*>(QStringLiteral("menuWatchAll"))->trigger();
        QVERIFY(w.watcher.WatchAllOn());
        const auto round = [&w] {
            w.Tick();
            return w.watcher.RoundRunning() &&
                   QTest::qWaitFor([&w] { return !w.watcher.RoundRunning(); }, 20000);
        };
        QVERIFY(round());
        server.Serve("/news.html", page("駅前ニュース",
                                        "新しい駅が開業しました</p><p>駅前に広場ができます"
                                        "</p><p>バスの路線が変わります"));
        QVERIFY(round());
        QCOMPARE(w.watcher.State().StatusText(), RoundTexts::Completed(1, 1));

        w.form.findChild<QAction*>(QStringLiteral("menuWatchList"))->trigger();
        WatchListWindow* window = w.form.LoadedWatchListWindow();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        const QAbstractItemModel* rows = window->Table()->model();
        const QStringList expected = {"駅前ニュース|更新あり|2", "週末の天気|更新なし|",
                                      "スポーツ速報|更新なし|",
                                      "|取得失敗：" + TransferFailureTexts::HttpStatus(404) + "|"};
        QCOMPARE(rows->rowCount(), expected.size());
        for (int row = 0; row < rows->rowCount(); ++row) {
            const auto cell = [&](int column) {
                return rows->index(row, column).data().toString();
            };
            QCOMPARE(cell(WatchListModel::Title) + "|" + cell(WatchListModel::Result) + "|" +
                         cell(WatchListModel::NewLines),
                     expected[row]);
            QCOMPARE(cell(WatchListModel::Address), addresses[row]);
            QVERIFY(!cell(WatchListModel::LastRead).isEmpty());
            QVERIFY(!cell(WatchListModel::NextRead).isEmpty());
        }
        QVERIFY(SaveScreenshot(*window, QStringLiteral("watch-list-window")));
    }
};

QTEST_MAIN(X11WindowsTest)
#include "test_x11_windows.moc"
