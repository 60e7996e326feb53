/*
 * A Qt Test suite that drives the main window (Form1) on top of a Watcher whose services all come
 * from the fixture's fakes, and checks results through the watcher's state, the widgets and what
 * the fakes recorded. Each slot builds its own MainWindow fixture. Most slots write the address
 * list and settings files into its program folder, run StartUp, show and activate the window if
 * keys are involved, then click, type or trigger actions and compare. Each `_data` slot adds
 * columns and rows, and QtTest runs the matching body once per row, which fetches its values with
 * QFETCH. Modal windows are handled by queuing a zero-delay single-shot timer before the action
 * that opens them: the action blocks in the modal loop until the timer's lambda closes the window.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <memory>

#include "fetch/FetchControl.h"
#include "pagefilter/PagesIni.h"
#include "state/StatusTexts.h"
#include "store/AddressListFile.h"
#include "store/Settings.h"
#include "testing/FakeServices.h"
#include "testing/FakeTransferClient.h"
#include "testing/FakeWindowTitleService.h"
#include "testing/FileFixtures.h"
#include "testing/PageCheckWait.h"
#include "testing/RecordingServices.h"
#include "ui/Dialog1.h"
#include "ui/Form1.h"
#include "ui/Form2.h"
#include "ui/StatusLine.h"
#include "ui/WatchListWindow.h"
#include "watch/Watcher.h"
#include "widgets/LargeTextView.h"

using namespace hx;
using namespace hx::testing;
namespace fs = std::filesystem;

namespace {

// Two distinct list entries, used only as text: tests compare them against the address state, the
// combo box and the "OpenURL" calls the transfer records.
const QString kPageA = QStringLiteral("http://127.0.0.1:1/a.html");
const QString kPageB = QStringLiteral("http://127.0.0.1:1/b.html");

// The main window built with fakes for every service, its program folder a
// fresh temporary folder.
struct MainWindow : FakeServices {
    // The watcher is built from the services inherited from FakeServices. It is declared before
    // form because Form1 is constructed with a reference to it; members are initialised in
    // declaration order and destroyed in reverse, so the watcher outlives the form.
    Watcher watcher{titles, transfer, messages, shell, files, clock, pump};
    Form1 form{watcher};

    // The program folder's path as a QString, for comparing against paths the code hands to the
    // shell and file-dialog fakes.
    QString AppDirText() const { return dir.path(); }

    // Writes each entry followed by CRLF, the last one included; for example {A, "", B} becomes
    // "A\r\n\r\nB\r\n", so an empty entry is a blank line. An empty list writes an empty file.
    void WriteList(const QStringList& entries) {
        std::string bytes;
        for (const QString& e : entries) bytes += e.toStdString() + "\r\n";
        WriteFileBytes(AddressListPath(AppDir()), bytes);
    }
    // Writes the settings bytes exactly as given; callers supply the section header and CRLF line
    // ends themselves.
    void WriteSettings(std::string_view content) {
        WriteFileBytes(SettingsPath(AppDir()), content);
    }
    // The first callable answers whether this is the only running instance and the second gives
    // the program folder. The result is whatever Watcher::StartUp returns;
    // secondInstanceTouchesNothing expects false when onlyInstance is false.
    bool StartUp(bool onlyInstance = true) {
        return watcher.StartUp(
            {[onlyInstance] { return onlyInstance; }, [this] { return AppDir(); }});
    }
    // An ordinary start with these entries listed and no settings file.
    void StartWith(const QStringList& entries) {
        // The list must exist before StartUp, because start-up is what reads it.
        WriteList(entries);
        StartUp();
    }
    // Keys and shortcuts need an active window. This returns false if activation did not happen
    // within QTest's wait, and callers wrap it in QVERIFY.
    bool ShowActive() {
        form.show();
        return QTest::qWaitForWindowActive(&form);
    }

    template <typename T>
    T* Find(const char* name) {
        // Looks a child up by object name and type; the result is null when no child matches both.
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    QComboBox* Combo() { return Find<QComboBox>("Combo1"); }
    QAction* Action(const char* name) { return Find<QAction>(name); }
    // Formats each recorded shell call as "verb name". Tests expect lower-case "open" for
    // addresses sent to the browser and "Open" for files such as the log and help.hlp.
    QStringList OpenedNames() const {
        QStringList names;
        for (const ShellOpenCall& call : shell.calls) names << call.verb + " " + call.name;
        return names;
    }
    // True when any recorded transfer call is exactly "StartRequest".
    bool FetchStarted() const { return transfer.calls.contains("StartRequest"); }
    // The requests made of the transfer, without cancels and reads.
    QStringList Requests() const {
        // Keeps the recorded order, so a test can check that "OpenURL <address>" came before
        // "StartRequest".
        QStringList requests;
        for (const QString& call : transfer.calls) {
            if (call.startsWith("OpenURL") || call == "StartRequest") requests << call;
        }
        return requests;
    }
};

// Renders the widget into a pixmap and reads one pixel, in the widget's own coordinates, so the
// colour is the one actually drawn by palette and style.
QColor PixelOf(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // The frame has minimise and close buttons but no maximise button, a title, an icon and a
    // fixed size.
    void windowFrame() {
        MainWindow w;
        QCOMPARE(w.form.windowTitle(), QStringLiteral("Pipopa"));
        const Qt::WindowFlags flags = w.form.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(w.ShowActive());
        // The client area is 5190 x 2985 twips, the menu bar above it, and the
        // window cannot be resized.
        QCOMPARE(w.Find<QWidget>("ClientArea")->size(), QSize(346, 199));
        // Equal minimum and maximum sizes are how the window is kept from being resized.
        QCOMPARE(w.form.minimumSize(), w.form.maximumSize());
        // The window is exactly the 199-pixel client area plus the menu bar, with nothing else
        // inside the frame (2985 twips / 15 = 199).
        QCOMPARE(w.form.height(), 199 + w.form.menuBar()->height());
        // The icon must supply both a 32 and a 256 pixel image, not just scale one.
        QVERIFY(!w.form.windowIcon().pixmap(32, 32).isNull());
        QVERIFY(w.form.windowIcon().availableSizes().contains(QSize(32, 32)));
        QVERIFY(w.form.windowIcon().availableSizes().contains(QSize(256, 256)));
    }

    // One row per control: its object name, expected geometry, expected caption and a font code.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        // 0: the default font; -1: the default face, narrowed to fit its texts
        QTest::addColumn<qreal>("boldGothicPoints");
        // rows: left, top, width, height in twips / 15
        QTest::newRow("Combo1") << "Combo1" << QRect(8, 8, 289, 20) << kBuiltInDefaultAddress
                                << 0.0;
        // A positive code means bold "Noto Sans CJK JP" at exactly that point size, as for the
        // four buttons at 9 pt and Label5 at 9.75 pt.
        QTest::newRow("Command1") << "Command1" << QRect(296, 8, 41, 17) << "追加" << 9.0;
        // Combo1's rectangle 8, 8, 289, 20 is 120, 120, 4335, 300 in twips; Text4 here starts
        // empty.
        QTest::newRow("Text4") << "Text4" << QRect(8, 32, 57, 18) << "" << 0.0;
        QTest::newRow("Label5") << "Label5" << QRect(64, 32, 49, 17) << "分毎" << 9.75;
        QTest::newRow("Command5") << "Command5" << QRect(120, 32, 65, 17) << "更新表示" << 9.0;
        QTest::newRow("Command3") << "Command3" << QRect(192, 32, 97, 17) << "ブラウザで開く"
                                  << 9.0;
        QTest::newRow("Command4") << "Command4" << QRect(296, 32, 41, 17) << "停止" << 9.0;
        QTest::newRow("Label1") << "Label1" << QRect(8, 56, 121, 17) << "読み込み中の文章" << 0.0;
        QTest::newRow("Text6") << "Text6" << QRect(8, 72, 329, 105) << "" << 0.0;
        // The status line spans the full client width of 345 pixels from x = 0 and uses the code
        // -1, so it keeps the default face.
        QTest::newRow("Text2") << "Text2" << QRect(0, 184, 345, 18) << "待機中" << -1.0;
    }
    // Each control must sit directly in ClientArea at its rectangle, be visible, show its caption
    // and use the font its code asks for.
    void controls() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(qreal, boldGothicPoints);
        MainWindow w;
        QVERIFY(w.ShowActive());
        auto* widget = w.form.findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget()->objectName(), QStringLiteral("ClientArea"));
        QCOMPARE(widget->geometry(), geometry);
        QVERIFY(widget->isVisible());

        QString shown;
        // Exactly one qobject_cast succeeds for a known control type. For any other type `shown`
        // stays empty, so such a widget passes only with an empty caption.
        if (auto* button = qobject_cast<QPushButton*>(widget)) shown = button->text();
        if (auto* label = qobject_cast<QLabel*>(widget)) shown = label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) shown = edit->text();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) shown = combo->currentText();
        if (auto* view = qobject_cast<LargeTextView*>(widget)) shown = view->ShownText();
        QCOMPARE(shown, caption);

        // QFontInfo reports the font actually resolved, so the family checks test the face really
        // used, not only the one requested.
        const QFontInfo font(widget->font());
        const QFont standard = QApplication::font(widget);
        // -1: same family and weight as the application font for this widget, at a point size no
        // larger, which leaves room to shrink the text to fit.
        if (boldGothicPoints < 0) {
            QCOMPARE(font.family(), QFontInfo(standard).family());
            QCOMPARE(font.bold(), standard.bold());
            QVERIFY(widget->font().pointSizeF() <= standard.pointSizeF());
        } else if (boldGothicPoints > 0) {
            QCOMPARE(font.family(), QStringLiteral("Noto Sans CJK JP"));
            QVERIFY(font.bold());
            QCOMPARE(widget->font().pointSizeF(), boldGothicPoints);
        } else {
            // 0: the widget keeps the application's default font unchanged.
            QCOMPARE(widget->font(), QApplication::font(widget));
        }
    }

    // The look, as drawn: white text and white buttons on a blue window, and
    // a brighter blue status line at the bottom.
    void colours() {
        // Window blue is (0, 0, 192). The status line is checked against the brighter (0, 0, 255).
        MainWindow w;
        QVERIFY(w.ShowActive());
        const QColor windowBlue(0, 0, 192);
        const QColor white(255, 255, 255);
        QCOMPARE(PixelOf(w.Find<QWidget>("ClientArea"), QPoint(2, 2)), windowBlue);
        for (const char* name : {"Label1", "Label5"}) {
            auto* label = w.Find<QLabel>(name);
            // The sample sits at the label's right edge, past its short text, so it shows the
            // background; it must be the window blue.
            QCOMPARE(PixelOf(label, QPoint(label->width() - 1, 1)), windowBlue);
            QCOMPARE(label->palette().color(QPalette::WindowText), white);
        }
        for (const char* name : {"Command1", "Command3", "Command4", "Command5"}) {
            auto* button = w.Find<QPushButton>(name);
            // Three pixels in from the left at mid height is button face rather than caption, and
            // it must be white.
            QCOMPARE(PixelOf(button, QPoint(3, button->height() / 2)), white);
        }
        auto* status = w.Find<QLineEdit>("Text2");
        // Sampled five pixels from the right end, where the short default status text does not
        // reach.
        QCOMPARE(PixelOf(status, QPoint(status->width() - 5, status->height() / 2)),
                 QColor(0, 0, 255));
        QCOMPARE(status->palette().color(QPalette::Text), white);
        // Both text boxes are read-only, and the page box always shows its vertical scroll bar,
        // even when its text is short.
        QVERIFY(status->isReadOnly());
        auto* page = w.Find<LargeTextView>("Text6");
        QVERIFY(page->isReadOnly());
        QCOMPARE(page->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // Focus starts in Text4. Eight Tabs visit the other seven stops and return to Text4, so the
    // cycle has exactly these eight stops in this order.
    void focusOrder() {
        MainWindow w;
        QVERIFY(w.ShowActive());
        QCOMPARE(QApplication::focusWidget(), w.Find<QWidget>("Text4"));
        QStringList order;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"Text6", "Combo1", "Command1", "Text2", "Command3", "Command4",
                                     "Command5", "Text4"}));
    }

    // Each entry is listed as two spaces, object name, text and shortcut. An entry without a
    // shortcut ends in a trailing space, and a separator would add a line with an empty name, so
    // the expected list also rules out separators.
    void menus() {
        MainWindow w;
        QStringList shown;
        for (QAction* menu : w.form.menuBar()->actions()) {
            shown << menu->text();
            for (QAction* entry : menu->menu()->actions()) {
                shown << "  " + entry->objectName() + " " + entry->text() + " " +
                             entry->shortcut().toString();
            }
        }
        QCOMPARE(shown, (QStringList{
                            "ファイル(&F)",
                            "  menu1 ログを開く Ctrl+O",
                            "  menu3 アドレスをブラウザで開く Ctrl+B",
                            "  menu2 終了 Ctrl+X",
                            "ツール(&T)",
                            "  menu7 詳細設定 ",
                            "  menuPageSettings ページ設定 ",
                            "  menuNotify デスクトップ通知 ",
                            "  menuWatchAll 全ページを巡回 ",
                            "  menuWatchList 監視一覧 ",
                            "  menu8 ヘルプ F1",
                            "  menu6 バージョン情報表示 ",
                        }));
    }

    // The typed address contains a space, quotes and a semicolon, and must reach the shell
    // unchanged from both Command3 and menu3. menu8 opens help.hlp and Command5 opens the log file
    // in the program folder.
    void shellCommands() {
        MainWindow w;
        w.StartWith({kPageA});
        w.Combo()->setEditText("http://typed.example/a b?c=\"d\";e");
        w.Find<QPushButton>("Command3")->click();
        w.Action("menu3")->trigger();
        w.Action("menu8")->trigger();
        w.Find<QPushButton>("Command5")->click();
        // The typed text went to the browser, not the polled address.
        QCOMPARE(w.watcher.State().CurrentAddress(), kBuiltInDefaultAddress);
        QCOMPARE(w.OpenedNames(),
                 (QStringList{"open http://typed.example/a b?c=\"d\";e",
                              "open http://typed.example/a b?c=\"d\";e", "Open help.hlp",
                              "Open " + w.AppDirText() + "/更新箇所 5 24.txt"}));
        // None of the four commands starts a fetch.
        QVERIFY(!w.FetchStarted());
    }

    // An empty answer is how the file-dialog fake reports a cancelled dialog.
    void openLog_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("a log chosen") << "/some/where/更新箇所 5 24.txt";
        QTest::newRow("cancelled") << "";
    }
    // The dialog is shown once, starts in the program folder and uses the text-log filter. A
    // chosen file is opened with "Open"; a cancel opens nothing.
    void openLog() {
        QFETCH(QString, answer);
        MainWindow w;
        w.StartWith({kPageA});
        w.files.answer = answer;
        w.Action("menu1")->trigger();
        QCOMPARE(w.files.shown, 1);
        QCOMPARE(w.files.lastInitDir, w.AppDirText());
        QCOMPARE(w.files.lastFilter, QStringLiteral("テキストログファイル (*.txt)|*.txt|"));
        QCOMPARE(w.OpenedNames(), answer.isEmpty() ? QStringList{} : QStringList{"Open " + answer});
    }

    // Command1 appends the typed text to the list and the combo, makes it the current text and
    // sets the added status, but does not fetch it.
    void addAndStopButtons() {
        MainWindow w;
        w.StartWith({kPageA});
        w.Combo()->setEditText(kPageB);
        w.Find<QPushButton>("Command1")->click();
        QCOMPARE(w.watcher.State().AddressEntries(), (QStringList{kPageA, kPageB}));
        QCOMPARE(w.Combo()->count(), 2);
        QCOMPARE(w.Combo()->currentText(), kPageB);
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::AddressAdded);
        QVERIFY(!w.FetchStarted());

        // Start-up switched the ticker off, so the stop button only explains.
        w.Find<QPushButton>("Command4")->click();
        // A stop with the ticker timer off only changes the status text.
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::StopWithoutTicker);
    }

    // The four shortcuts act wherever the focus is and win over the text
    // boxes' own keys.
    void shortcutsWinOverTextBoxes_data() {
        // Rows pair the focused widget with a key and the expected effect: "closed", "dialog",
        // "browser" or "help".
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("outcome");
        const QKeySequence ctrlX(Qt::CTRL | Qt::Key_X);
        QTest::newRow("Ctrl+X in the address box") << "Combo1" << ctrlX << "closed";
        QTest::newRow("Ctrl+X in the interval box") << "Text4" << ctrlX << "closed";
        QTest::newRow("Ctrl+X in the page text") << "Text6" << ctrlX << "closed";
        QTest::newRow("Ctrl+O in the status line")
            << "Text2" << QKeySequence(Qt::CTRL | Qt::Key_O) << "dialog";
        QTest::newRow("Ctrl+B in the address box")
            << "Combo1" << QKeySequence(Qt::CTRL | Qt::Key_B) << "browser";
        QTest::newRow("F1 on a button") << "Command3" << QKeySequence(Qt::Key_F1) << "help";
    }
    // Before the key, combo and text boxes get their text fully selected and the clipboard is
    // primed, so any cut or copy the key triggered would show as emptied text or a changed
    // clipboard.
    void shortcutsWinOverTextBoxes() {
        QFETCH(QString, focus);
        QFETCH(QKeySequence, key);
        QFETCH(QString, outcome);
        MainWindow w;
        w.StartWith({kPageA});
        // A page text is set so the page box has content a key could copy.
        w.watcher.State().SetPageText("page;text");
        QVERIFY(w.ShowActive());
        auto* target = w.form.findChild<QWidget*>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        if (auto* combo = qobject_cast<QComboBox*>(target)) combo->lineEdit()->selectAll();
        if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
        QApplication::clipboard()->setText("clipboard before");
        const QString boxText = w.Combo()->currentText();
        const QString intervalText = w.Find<QLineEdit>("Text4")->text();

        // keyClick takes the key and the modifiers separately, so the first (and only) combination
        // of the sequence is split.
        const QKeyCombination combination = key[0];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());

        // Only Ctrl+X hides the window; every other key must leave it visible.
        QCOMPARE(!w.form.isVisible(), outcome == "closed");
        QCOMPARE(w.files.shown, outcome == "dialog" ? 1 : 0);
        // The browser gets the combo's text captured before the key, which also shows the key did
        // not change it.
        QCOMPARE(w.OpenedNames(), outcome == "browser" ? QStringList{"open " + boxText}
                                  : outcome == "help"  ? QStringList{"Open help.hlp"}
                                                       : QStringList{});
        // Nothing was cut.
        QCOMPARE(w.Combo()->currentText(), boxText);
        QCOMPARE(w.Find<QLineEdit>("Text4")->text(), intervalText);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("clipboard before"));
    }

    // The shortcuts also act while a list of the window is dropped down (the
    // address list, or one of the menus): each is a window of its own. The
    // list closes, and nothing in it is chosen.
    void shortcutsActInOpenLists_data() {
        // Three lists times four keys give twelve rows, named from the format string.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("outcome");
        for (const char* list : {"address list", "file menu", "tools menu"}) {
            QTest::addRow("Ctrl+X, %s", list)
                << list << QKeySequence(Qt::CTRL | Qt::Key_X) << "closed";
            QTest::addRow("Ctrl+O, %s", list)
                << list << QKeySequence(Qt::CTRL | Qt::Key_O) << "dialog";
            QTest::addRow("Ctrl+B, %s", list)
                << list << QKeySequence(Qt::CTRL | Qt::Key_B) << "browser";
            QTest::addRow("F1, %s", list) << list << QKeySequence(Qt::Key_F1) << "help";
        }
    }
    // Two entries give the dropped list something the key could accidentally choose.
    void shortcutsActInOpenLists() {
        QFETCH(QString, list);
        QFETCH(QKeySequence, key);
        QFETCH(QString, outcome);
        MainWindow w;
        w.StartWith({kPageA, kPageB});
        QVERIFY(w.ShowActive());
        if (list == "address list") {
            w.Combo()->setFocus();
            // Alt+Down drops the combo's list; Alt+F and Alt+T open the menus through the
            // mnemonics in "(&F)" and "(&T)".
            QTest::keyClick(w.Combo(), Qt::Key_Down, Qt::AltModifier);
        } else {
            QTest::keyClick(QApplication::focusWidget(),
                            list == "file menu" ? Qt::Key_F : Qt::Key_T, Qt::AltModifier);
        }
        // QTRY_VERIFY polls, within QTest's default timeout, until the popup is up.
        QTRY_VERIFY(QApplication::activePopupWidget());
        QWidget* popup = QApplication::activePopupWidget();
        // The key goes to the popup's own focus widget when it has one, as a real key press would,
        // and otherwise to the popup.
        QWidget* receiver = popup->focusWidget() ? popup->focusWidget() : popup;
        const QString boxText = w.Combo()->currentText();

        const QKeyCombination combination = key[0];
        QTest::keyClick(receiver, combination.key(), combination.keyboardModifiers());

        QCOMPARE(!w.form.isVisible(), outcome == "closed");
        QCOMPARE(w.files.shown, outcome == "dialog" ? 1 : 0);
        QCOMPARE(w.OpenedNames(), outcome == "browser" ? QStringList{"open " + boxText}
                                  : outcome == "help"  ? QStringList{"Open help.hlp"}
                                                       : QStringList{});
        // The popup is gone afterwards. Nothing was fetched or chosen, and the combo text is
        // unchanged.
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!w.FetchStarted());
        QCOMPARE(w.watcher.State().CurrentAddress(), kBuiltInDefaultAddress);
        QCOMPARE(w.Combo()->currentText(), boxText);
    }

    // While a modal window is open the main window's shortcuts do nothing,
    // wherever its focus is, a list it opened included.
    void shortcutsWaitWhileAModalWindowIsOpen_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QKeySequence>("key");
        // The same four keys are tried in each of three places inside the modal window, twelve
        // rows in all.
        const QList<QKeySequence> keys{
            QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_O),
            QKeySequence(Qt::CTRL | Qt::Key_B), QKeySequence(Qt::Key_F1)};
        for (const char* place : {"text box", "button", "context menu"}) {
            for (const QKeySequence& key : keys) {
                QTest::addRow("%s, %s", place, qPrintable(key.toString())) << place << key;
            }
        }
    }
    // The lambda is queued before menu7 is triggered, and trigger() only returns after the lambda
    // closes the modal settings window.
    void shortcutsWaitWhileAModalWindowIsOpen() {
        QFETCH(QString, place);
        QFETCH(QKeySequence, key);
        MainWindow w;
        w.StartWith({kPageA});
        QVERIFY(w.ShowActive());
        bool pressed = false;
        bool mainStayedOpen = false;
        QTimer::singleShot(0, [&] {
            QWidget* settings = QApplication::activeModalWidget();
            // Without a modal window the lambda leaves `pressed` false, so the test fails at
            // QVERIFY(pressed) instead of crashing.
            if (!settings) return;
            auto* box = settings->findChild<QLineEdit*>("Text1");
            QWidget* receiver = settings->findChild<QPushButton*>("Command1");
            if (place == "text box") receiver = box;
            receiver->setFocus();
            if (place == "context menu") {
                // A standard context menu on Text1 plays the part of a list the modal window
                // opened. WA_DeleteOnClose frees it when it is closed below.
                QMenu* menu = box->createStandardContextMenu();
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(box->mapToGlobal(QPoint(4, 4)));
                // If the popup never appears, `pressed` stays false and the test fails.
                if (!QTest::qWaitFor([] { return QApplication::activePopupWidget(); })) return;
                receiver = menu;
            }
            const QKeyCombination combination = key[0];
            QTest::keyClick(receiver, combination.key(), combination.keyboardModifiers());
            pressed = true;
            // Checked inside the modal loop, while the key could still have acted on the main
            // window.
            mainStayedOpen = w.form.isVisible();
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            settings->close();
        });
        w.Action("menu7")->trigger();
        QVERIFY(pressed);
        QVERIFY(mainStayedOpen);
        QVERIFY(w.form.isVisible());
        // After the modal window closes: no file dialog was shown and no shell call was made, so
        // no key reached the main window.
        QCOMPARE(w.files.shown, 0);
        QVERIFY(w.shell.calls.isEmpty());
    }

    // Enter on a focused button presses it, as Space does. No button is a
    // default button, so Enter anywhere else presses none.
    void enterPressesTheFocusedButton_data() {
        // The key is stored as int and turned back with Qt::Key(key). Row names come from
        // QKeySequence text, such as "Return", "Enter" and "Space".
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("outcome");
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            const QByteArray name = QKeySequence(key).toString().toLatin1();
            QTest::addRow("Command1, %s", name.constData()) << "Command1" << int(key) << "added";
            QTest::addRow("Command5, %s", name.constData()) << "Command5" << int(key) << "log";
            QTest::addRow("Command3, %s", name.constData()) << "Command3" << int(key) << "browser";
            QTest::addRow("Command4, %s", name.constData()) << "Command4" << int(key) << "stopped";
        }
    }
    // kPageB is typed but not added, so each button's effect shows up differently: Command1 adds
    // it, Command3 opens it, Command5 opens the log and Command4 sets the stop status.
    void enterPressesTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        MainWindow w;
        w.StartWith({kPageA});
        QVERIFY(w.ShowActive());
        w.Combo()->setEditText(kPageB);
        auto* target = w.form.findChild<QPushButton*>(button);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);

        QTest::keyClick(target, Qt::Key(key));

        // Only the "added" row grows the list; every other row must leave exactly kPageA.
        const QStringList entries =
            outcome == "added" ? QStringList{kPageA, kPageB} : QStringList{kPageA};
        QCOMPARE(w.watcher.State().AddressEntries(), entries);
        QCOMPARE(w.OpenedNames(), outcome == "log"
                                      ? QStringList{"Open " + w.AppDirText() + "/更新箇所 5 24.txt"}
                                  : outcome == "browser" ? QStringList{"open " + kPageB}
                                                         : QStringList{});
        QCOMPARE(w.watcher.State().StatusText() == StatusTexts::StopWithoutTicker,
                 outcome == "stopped");
        // No push button in the form is a default button, which is why Enter pressed outside a
        // button presses nothing.
        for (QPushButton* any : w.form.findChildren<QPushButton*>()) QVERIFY(!any->isDefault());
    }

    void enterAndEscapeDoNothing() {
        MainWindow w;
        w.StartWith({kPageA});
        QVERIFY(w.ShowActive());
        w.Combo()->setFocus();
        // Typing the exact text of an existing entry must not count as choosing it, even after
        // Return.
        w.Combo()->setEditText(kPageA);  // the text of an entry, typed
        // Return, Enter and Escape go to both the combo and Text4. None may close the window,
        // fetch, add a duplicate (the count stays 1) or change the polled address.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(w.Combo(), key);
            QTest::keyClick(w.Find<QWidget>("Text4"), key);
        }
        QVERIFY(w.form.isVisible());
        QVERIFY(!w.FetchStarted());
        QCOMPARE(w.Combo()->count(), 1);
        QCOMPARE(w.watcher.State().CurrentAddress(), kBuiltInDefaultAddress);
    }

    // Choosing an entry, with the mouse in the list or with the arrow keys,
    // polls it at once; typing, leaving the box, adding and start-up do not.
    void chooseAddressFromTheList() {
        MainWindow w;
        w.StartWith({kPageA, kPageB});
        QVERIFY(w.ShowActive());
        // Window 7 shows the ticker text while its own title "Editor own" is remembered, so
        // choosing an address has a borrowed title to give back.
        w.titles.ShowWrittenTitle(7, "Editor own", "ticker text");
        w.watcher.State().SetRememberedWindow(7);
        w.watcher.State().SetRememberedTitle("Editor own");
        QVERIFY(!w.FetchStarted());  // start-up chose nothing
        // A current index of -1 means start-up left no entry chosen.
        QCOMPARE(w.Combo()->currentIndex(), -1);

        w.Combo()->showPopup();
        auto* list = w.Combo()->view();
        QTRY_VERIFY(list->isVisible());
        // Row 1 is kPageB; Return in the open list chooses it, as a mouse click would.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Return);

        QCOMPARE(w.watcher.State().CurrentAddress(), kPageB);
        QCOMPARE(w.watcher.State().AddressBoxText(), kPageB);
        // The choice sets the current address and the box text, opens the URL, starts the request
        // and sets the fetch status.
        QCOMPARE(w.Requests(), (QStringList{"OpenURL " + kPageB, "StartRequest"}));
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::FetchStarted);
        // The borrowed window got its own title back before the fetch.
        QVERIFY(w.titles.writes.contains(TitleWrite{7, "Editor own"}));
    }

    void chooseAddressWithArrowKeys() {
        MainWindow w;
        w.StartWith({kPageA, kPageB});
        QVERIFY(w.ShowActive());
        w.Combo()->setFocus();
        // With the list closed, Down moves from index -1 to 0 (kPageA), and that counts as a
        // choice.
        QTest::keyClick(w.Combo(), Qt::Key_Down);
        QCOMPARE(w.watcher.State().CurrentAddress(), kPageA);
        QCOMPARE(w.Requests(), (QStringList{"OpenURL " + kPageA, "StartRequest"}));

        // A second choice while that fetch is under way changes the address
        // at once but is refused as busy.
        QTest::keyClick(w.Combo(), Qt::Key_Down);
        QCOMPARE(w.watcher.State().CurrentAddress(), kPageB);
        QCOMPARE(w.transfer.calls.count("StartRequest"), 1);
    }

    void typingChoosesNothing() {
        MainWindow w;
        w.StartWith({kPageA, kPageB});
        QVERIFY(w.ShowActive());
        w.Combo()->setFocus();
        // The box starts out showing the built-in address, so it is cleared before the entry's
        // text is typed.
        w.Combo()->lineEdit()->clear();
        QTest::keyClicks(w.Combo(), kPageB);  // the very text of an entry
        QCOMPARE(w.watcher.State().AddressBoxText(), kPageB);
        // Leaving the box with a listed text is no choice either.
        QTest::keyClick(w.Combo(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != w.Combo());
        w.Find<QWidget>("Text4")->setFocus();
        // Return is sent to the combo while Text4 holds the focus. Neither this, the typing nor
        // the Tab fetches, changes the polled address or adds an entry.
        QTest::keyClick(w.Combo(), Qt::Key_Return);
        QVERIFY(!w.FetchStarted());
        QCOMPARE(w.watcher.State().CurrentAddress(), kBuiltInDefaultAddress);
        QCOMPARE(w.Combo()->count(), 2);
    }

    void startUp_data() {
        // "-" means no settings file is written. The list is written with an empty middle entry in
        // every row.
        QTest::addColumn<QString>("settings");  // "-": no settings file
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("messages");
        const QString changed = StatusTexts::IntervalChanged;
        const QString idle = StatusTexts::Idle;
        const QStringList invalid{MessageTexts::InvalidInterval};
        // A missing file and TIME=5 both give interval "5" with the interval-changed status.
        // TIME=0 and a non-number keep the bad text and show one invalid-interval message with the
        // idle status. An empty TIME stays empty and shows no message.
        QTest::newRow("no settings file") << "-"
                                          << "5" << changed << QStringList{};
        QTest::newRow("TIME=5") << "[Hx_pagebot]\r\nTIME=5\r\n"
                                << "5" << changed << QStringList{};
        QTest::newRow("TIME=0") << "[Hx_pagebot]\r\nTIME=0\r\n"
                                << "0" << idle << invalid;
        QTest::newRow("TIME not a number") << "[Hx_pagebot]\r\nTIME=abc\r\n"
                                           << "abc" << idle << invalid;
        QTest::newRow("TIME empty") << "[Hx_pagebot]\r\nTIME=\r\n"
                                    << "" << idle << QStringList{};
    }
    void startUp() {
        QFETCH(QString, settings);
        QFETCH(QString, interval);
        QFETCH(QString, status);
        QFETCH(QStringList, messages);
        MainWindow w;
        w.WriteList({kPageA, "", kPageB});
        if (settings != "-") w.WriteSettings(settings.toStdString());
        QStringList intervalShownAtMessage;
        // Records Text4's text at the moment each message is shown, to prove the bad value was in
        // the box before the message appeared.
        w.messages.onShow = [&](const QString&) {
            intervalShownAtMessage << w.Find<QLineEdit>("Text4")->text();
        };

        QVERIFY(w.StartUp());
        const WatchState& s = w.watcher.State();
        QCOMPARE(w.messages.messages, messages);
        QCOMPARE(s.StatusText(), status);
        QCOMPARE(s.IntervalText(), interval);
        QCOMPARE(w.Find<QLineEdit>("Text4")->text(), interval);
        // Start-up sets the minute counter to "-1", leaves the ticker timer off and runs the poll
        // timer.
        QCOMPARE(s.MinuteCounter(), QStringLiteral("-1"));
        QVERIFY(!s.TickerTimerEnabled());
        QVERIFY(!w.watcher.TickerTimer().isActive());
        QVERIFY(s.PollTimerEnabled());
        QVERIFY(w.watcher.PollTimer().isActive());
        QCOMPARE(s.AppDir(), w.AppDir());
        // The settings object points at the file in the program folder, whether or not the file
        // existed.
        QCOMPARE(w.watcher.Settings().Path(), SettingsPath(w.AppDir()));
        // Every field of the list, the empty one too, in file order; nothing
        // chosen, and the box shows the built-in address.
        QCOMPARE(s.AddressEntries(), (QStringList{kPageA, "", kPageB}));
        QCOMPARE(w.Combo()->count(), 3);
        QCOMPARE(w.Combo()->currentIndex(), -1);
        // The combo shows the built-in address with no index chosen, the polled address is that
        // same address, and nothing is fetched.
        QCOMPARE(w.Combo()->currentText(), kBuiltInDefaultAddress);
        QCOMPARE(s.CurrentAddress(), kBuiltInDefaultAddress);
        QVERIFY(!w.FetchStarted());
        // The message box came with the bad interval already in its box.
        if (!messages.isEmpty()) QCOMPARE(intervalShownAtMessage, QStringList{interval});
    }

    // デスクトップ通知 and 全ページを巡回 show whether their switch is on and
    // switch it at once, keeping the choice in the settings file.
    void switchesInTheToolsMenu_data() {
        QTest::addColumn<QString>("entryName");
        QTest::addColumn<QString>("key");
        // Each row names the menu entry and the settings key it writes.
        QTest::newRow("notifications") << "menuNotify"
                                       << "Notify";
        QTest::newRow("every page") << "menuWatchAll"
                                    << "WatchAll";
    }
    void switchesInTheToolsMenu() {
        QFETCH(QString, entryName);
        QFETCH(QString, key);
        MainWindow w;
        w.WriteList({kPageA});
        // The settings file holds only the section and this key set to 0. After each toggle the
        // whole file must equal exactly this line with the new value, so nothing else may be
        // added.
        const std::string line = "[Hx_pagebot]\r\n" + key.toStdString() + "=";
        w.WriteSettings(line + "0\r\n");
        QVERIFY(w.StartUp());
        const auto on = [&w, &entryName] {
            return entryName == "menuNotify" ? w.watcher.NotificationsOn() : w.watcher.WatchAllOn();
        };
        QAction* entry = w.Action(entryName.toLatin1().constData());
        QVERIFY(entry->isCheckable());
        auto* tools = w.Find<QMenu>("menu4");
        // aboutToShow is emitted by hand, without opening the menu; the entry's check mark must
        // follow the switch afterwards.
        emit tools->aboutToShow();
        QVERIFY(!entry->isChecked());
        entry->trigger();
        QVERIFY(on());
        QCOMPARE(ReadFileBytes(SettingsPath(w.AppDir())), line + "1\r\n");
        emit tools->aboutToShow();
        QVERIFY(entry->isChecked());
        entry->trigger();
        QVERIFY(!on());
        QCOMPARE(ReadFileBytes(SettingsPath(w.AppDir())), line + "0\r\n");
        // Toggling never shows a message.
        QVERIFY(w.messages.messages.isEmpty());
    }

    // A round's summary keeps what each page came to in the tooltip, until
    // the next status text.
    void statusDetailsShowInTheTooltip() {
        MainWindow w;
        WatchState& s = w.watcher.State();
        auto* line = w.Find<QLineEdit>("Text2");
        // While a status text has details, the tooltip shows the details. Setting any new status
        // text makes the tooltip that text and clears the details.
        s.SetStatusText(QStringLiteral("巡回完了：更新 1件、取得失敗 0件"));
        s.SetStatusDetails(QStringLiteral("【A】更新あり 1行\n【B】更新なし"));
        QCOMPARE(line->toolTip(), s.StatusDetails());
        s.SetStatusText(StatusTexts::TickerShowing);
        QCOMPARE(line->toolTip(), StatusTexts::TickerShowing);
        QVERIFY(s.StatusDetails().isEmpty());
    }

    // 監視一覧 lists every line of the address list; a row activated there
    // is chosen as in the address box, and read at once.
    void watchListWindowChoosesAPage() {
        MainWindow w;
        w.StartWith({kPageA, kPageB});
        w.Action("menuWatchList")->trigger();
        // The window is created on first use and then kept; its table follows the address list
        // live, going from 2 rows to 3 when an entry is appended.
        WatchListWindow* list = w.form.LoadedWatchListWindow();
        QVERIFY(list && list->isVisible());
        QCOMPARE(list->windowTitle(), QStringLiteral("監視一覧"));
        QCOMPARE(list->Table()->model()->rowCount(), 2);
        w.watcher.State().AppendAddressEntry(QStringLiteral("http://127.0.0.1:1/c.html"));
        QCOMPARE(list->Table()->model()->rowCount(), 3);
        // Activating row 1 chooses kPageB and fetches it, exactly as a choice in the combo does.
        emit list->Table()->activated(list->Table()->model()->index(1, 0));
        QCOMPARE(w.watcher.State().CurrentAddress(), kPageB);
        QCOMPARE(w.Requests(), (QStringList{"OpenURL " + kPageB, "StartRequest"}));
        // Shown again, it is the same window.
        w.Action("menuWatchList")->trigger();
        QCOMPARE(w.form.LoadedWatchListWindow(), list);
        // Its ページ設定 opens the settings of the row selected.
        list->Table()->selectRow(0);
        QTest::mouseClick(list->findChild<QPushButton*>("pageSettingsButton"), Qt::LeftButton);
        QVERIFY(w.form.OpenPageSettingsWindow());
        QCOMPARE(w.form.OpenPageSettingsWindow()->Address(), kPageA);
    }

    // The built-in address is a placeholder: the default one shown is polled.
    void startUpShowsAndPollsTheDefaultAddress() {
        MainWindow w;
        w.WriteList({kPageA});
        // DefultURL is the key name the settings file uses, and it must be matched exactly. Its
        // value replaces the built-in address in the box.
        w.WriteSettings("[Hx_pagebot]\r\nDefultURL=http://other.example/\r\n");
        QVERIFY(w.StartUp());
        QCOMPARE(w.Combo()->currentText(), QStringLiteral("http://other.example/"));
        QCOMPARE(w.watcher.State().AddressBoxText(), QStringLiteral("http://other.example/"));
        // Calling StartFetch directly avoids waiting for the 60000 ms poll timer and shows that
        // the box text is what gets fetched.
        StartFetch(w.watcher.Context());  // what the poll does
        QVERIFY(w.transfer.calls.contains("OpenURL http://other.example/"));
    }

    void firstStart() {
        MainWindow w;
        // With no list file, start-up shows only the welcome message and writes a list holding the
        // built-in address plus CRLF. TIME=3 and DefultURL in the settings file are not used.
        w.WriteSettings("[Hx_pagebot]\r\nTIME=3\r\nDefultURL=http://other.example/\r\n");
        QVERIFY(w.StartUp());
        const WatchState& s = w.watcher.State();
        QCOMPARE(w.messages.messages, QStringList{MessageTexts::Welcome});
        QCOMPARE(ReadFileBytes(AddressListPath(w.AppDir())),
                 kBuiltInDefaultAddress.toStdString() + "\r\n");
        // Nothing after the list was read: no default address, no interval,
        // and the ticker timer stays on (Timer2 itself waits for text to
        // scroll). The settings file counts only for the alert words.
        QVERIFY(s.AddressEntries().isEmpty());
        QCOMPARE(w.Combo()->count(), 0);
        QCOMPARE(w.Combo()->currentText(), kBuiltInDefaultAddress);
        QVERIFY(s.IntervalText().isEmpty());
        QCOMPARE(s.StatusText(), StatusTexts::Idle);
        // The counter is "0" here, where an ordinary start gives "-1". The ticker field stays on
        // while its timer idles with no text.
        QCOMPARE(s.MinuteCounter(), QStringLiteral("0"));
        QVERIFY(s.TickerTimerEnabled());
        QVERIFY(!w.watcher.TickerTimer().isActive());
        QVERIFY(w.watcher.PollTimer().isActive());
        QCOMPARE(w.watcher.Settings().Path(), SettingsPath(w.AppDir()));
    }

    void secondInstanceTouchesNothing() {
        MainWindow w;
        // A second instance returns false, writes nothing into the program folder, records no
        // folder, shows nothing and keeps the idle status.
        QVERIFY(!w.StartUp(false));
        QVERIFY(w.messages.messages.isEmpty());
        QVERIFY(fs::is_empty(w.AppDir()));
        QVERIFY(w.watcher.State().AppDir().empty());
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::Idle);
        QVERIFY(!w.form.isVisible());
    }

    void unreadableListIsKeptAndStartUpGoesOn() {
        MainWindow w;
        // A directory at the list's path makes the read fail.
        fs::create_directory(AddressListPath(w.AppDir()));  // exists, cannot be read
        QVERIFY(w.StartUp());
        // Exactly one message, starting with the read-failure text. The directory is left in place
        // and start-up continues with no entries, interval "5" and counter "-1".
        QCOMPARE(w.messages.messages.size(), 1);
        QVERIFY(w.messages.messages.first().startsWith("アドレス一覧を読み込めませんでした。"));
        QVERIFY(fs::is_directory(AddressListPath(w.AppDir())));
        QVERIFY(w.watcher.State().AddressEntries().isEmpty());
        QCOMPARE(w.watcher.State().IntervalText(), QStringLiteral("5"));
        QCOMPARE(w.watcher.State().MinuteCounter(), QStringLiteral("-1"));
    }

    // A run killed between writing a temporary file and renaming it leaves
    // the file behind; the next start clears such files away.
    void startUpRemovesStaleTemporaryFiles() {
        MainWindow w;
        // Only a file whose name has the temporary-file form is removed; another ".tmp" file
        // beside it is kept.
        hx::testing::WriteFileBytes(w.AppDir() / ".~hx-4242-0.tmp", "half a snapshot");
        hx::testing::WriteFileBytes(w.AppDir() / "notes.tmp", "keep");
        QVERIFY(w.StartUp());
        QVERIFY(!fs::exists(w.AppDir() / ".~hx-4242-0.tmp"));
        QVERIFY(fs::exists(w.AppDir() / "notes.tmp"));
    }

    void typedIntervalRunsTheCheck() {
        MainWindow w;
        w.StartWith({kPageA});
        QVERIFY(w.ShowActive());
        auto* box = w.Find<QLineEdit>("Text4");
        box->setFocus();
        // Clearing the box leaves an empty interval, which is refused with one message.
        box->clear();  // the empty interval is refused
        QCOMPARE(w.messages.messages, QStringList{MessageTexts::InvalidInterval});
        // keyClicks types "1", then "10". Both are valid, so no second message appears.
        QTest::keyClicks(box, "10");  // "1", then "10": both valid
        QCOMPARE(w.messages.messages.size(), 1);
        QCOMPARE(w.watcher.State().IntervalText(), QStringLiteral("10"));
        // The counter text " 0" has a leading space and is compared exactly.
        QCOMPARE(w.watcher.State().MinuteCounter(), QStringLiteral(" 0"));
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::IntervalChanged);
    }

    void timersFollowTheirFields() {
        MainWindow w;
        // The poll timer runs every 60000 ms and the ticker timer every 300 ms. The poll timer
        // runs from construction, before any StartUp.
        QCOMPARE(w.watcher.PollTimer().interval(), 60000);
        QCOMPARE(w.watcher.TickerTimer().interval(), 300);
        QVERIFY(w.watcher.PollTimer().isActive());
        // Timer2 runs while its field is on and there is text to scroll.
        WatchState& s = w.watcher.State();
        QVERIFY(s.TickerTimerEnabled());
        QVERIFY(!w.watcher.TickerTimer().isActive());
        // A non-empty ticker text starts the ticker timer while its field is on.
        s.SetTickerText(QStringLiteral("abc"));
        QVERIFY(w.watcher.TickerTimer().isActive());
        // Turning both fields off stops both timers.
        s.SetPollTimerEnabled(false);
        s.SetTickerTimerEnabled(false);
        QVERIFY(!w.watcher.PollTimer().isActive());
        QVERIFY(!w.watcher.TickerTimer().isActive());
        // Turning the ticker field on again restarts only its timer, and only because "abc" is
        // still there to scroll. The poll timer stays off.
        s.SetTickerTimerEnabled(true);
        QVERIFY(w.watcher.TickerTimer().isActive());
        QVERIFY(!w.watcher.PollTimer().isActive());
        // Emptying the text stops the timer but leaves the field on.
        s.SetTickerText({});
        QVERIFY(!w.watcher.TickerTimer().isActive());
        QVERIFY(s.TickerTimerEnabled());
    }

    // The ticker timer drives the ticker: a running ticker text reaches the
    // foreground window's title within a few ticks.
    void tickerTimerScrollsTheTitle() {
        MainWindow w;
        // Window 5 is in the foreground with "Mail" remembered as its title, so the ticker writes
        // there.
        w.titles.titles = {{5, "Mail"}};
        w.titles.foreground = 5;
        w.watcher.State().SetRememberedWindow(5);
        w.watcher.State().SetRememberedTitle("Mail");
        w.watcher.State().SetTickerText("abc");
        QTRY_VERIFY(!w.titles.writes.isEmpty());
        // QTRY waits through a few 300 ms ticks. The first write rotates "abc" by one, moving its
        // first character to the end to give "bca", and the status changes to ticker-showing.
        QCOMPARE(w.titles.writes.first(), (TitleWrite{5, "bca"}));
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::TickerShowing);
    }

    // The transfer's completion runs the page check, whose page text the
    // page box then shows.
    void completedTransferIsCheckedAndShown() {
        MainWindow w;
        w.StartWith({kPageA});
        w.watcher.State().SetCurrentAddress(kPageA);
        // The fetch is started for kPageA, and the transfer then delivers two chunks and finishes.
        StartFetch(w.watcher.Context());
        w.transfer.chunks = {"<html><head><title>Top News</title></head>",
                             "<body><p>Hello, world</p></body></html>"};
        w.transfer.Finish();
        // The page check must end within the helper's wait, with the read-completed status.
        QVERIFY(hx::testing::WaitForPageCheckEnd(w.watcher.State()));
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::ReadCompleted);
        // The page box takes it in a turn of the event loop of its own.
        QTRY_COMPARE(w.Find<LargeTextView>("Text6")->ShownText(),
                     QStringLiteral(";TopNews;Hello.world;"));
        QVERIFY(fs::exists(w.AppDir() / "TopNews.txt"));
        QVERIFY(w.watcher.State().TickerTimerEnabled());
    }

    // ページ設定 in the tools menu: the window shows the page polled as last
    // read, saves its settings to pages.ini, and the next read goes by them:
    // a changed clock is no news, a new paragraph is.
    void pageSettingsFromTheToolsMenu() {
        MainWindow w;
        w.StartWith({kPageA});
        w.watcher.State().SetCurrentAddress(kPageA);
        // Each read serves a page with a clock paragraph outside #main and "Goal" inside it; the
        // second argument adds more markup inside #main.
        const auto read = [&w](const char* clock, const char* paragraph) {
            StartFetch(w.watcher.Context());
            w.transfer.chunks = {QStringLiteral("<html><head><title>Top</title></head><body>"
                                                "<p>%1</p><div id=\"main\"><p>Goal</p>%2</div>"
                                                "</body></html>")
                                     .arg(QLatin1String(clock), QLatin1String(paragraph))};
            w.transfer.Finish();
            return hx::testing::WaitForPageCheckEnd(w.watcher.State());
        };
        QVERIFY(read("12:00", ""));
        w.Action("menuPageSettings")->trigger();
        PageSettingsWindow* window = w.form.OpenPageSettingsWindow();
        QVERIFY(window);
        QCOMPARE(window->Address(), kPageA);
        auto* preview = window->findChild<QPlainTextEdit*>("previewBox");
        // The preview shows the clock text indented by two spaces.
        QVERIFY2(preview->toPlainText().contains(u"  12:00"), qPrintable(preview->toPlainText()));
        window->findChild<QPlainTextEdit*>("selectorsBox")->setPlainText("#main");
        QTest::mouseClick(window->findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        // Saving closes the window, which QTRY waits for, and writes the selector into pages.ini.
        QTRY_VERIFY(!w.form.OpenPageSettingsWindow());
        QVERIFY(ReadFileBytes(hx::PageSettingsPath(w.AppDir())).find("Selector1=#main") !=
                std::string::npos);

        // Under selector #main, a changed clock alone gives the no-updates status.
        QVERIFY(read("12:01", ""));
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::NoUpdates);
        // A new paragraph inside #main counts as an update. The ticker shows it without spaces, as
        // "Secondgoal", and does not show the clock.
        QVERIFY(read("12:02", "<p>Second goal</p>"));
        QCOMPARE(w.watcher.State().StatusText(), StatusTexts::ReadCompleted);
        QVERIFY2(w.watcher.State().TickerText().contains(u"Secondgoal"),
                 qPrintable(w.watcher.State().TickerText()));
        QVERIFY(!w.watcher.State().TickerText().contains(u"12:02"));
    }

    // Every fixed status text is shown whole in the line's 345 pixels, in
    // the line's own face: its width fits the room the line leaves for text,
    // and the line does not scroll to show its end.
    void statusTextFitsTheLine_data() {
        QTest::addColumn<QString>("text");
        for (const QString& text :
             {StatusTexts::Idle, StatusTexts::InvalidAddress, StatusTexts::FetchStarted,
              StatusTexts::RunningTransferCancelled, StatusTexts::ReadingStarted,
              StatusTexts::Normalizing, StatusTexts::NoUpdates, StatusTexts::ReadCompleted,
              StatusTexts::IntervalChanged, StatusTexts::TickerShowing, StatusTexts::TickerStopped,
              StatusTexts::StopWithoutTicker, StatusTexts::AddressAdded, StatusTexts::NoSnapshotKey,
              StatusTexts::FetchFailed(QString())}) {
            // One row per fixed status text, each named by the text itself. FetchFailed is
            // included with an empty detail.
            QTest::newRow(qPrintable(text)) << text;
        }
    }
    // The line is 345 pixels wide. After a text is set, the caret is at 0 so the text's start
    // shows.
    void statusTextFitsTheLine() {
        QFETCH(QString, text);
        MainWindow w;
        QVERIFY(w.ShowActive());
        auto* status = w.Find<StatusLine>("Text2");
        QVERIFY(status);
        QCOMPARE(status->width(), 345);
        w.watcher.State().SetStatusText(text);
        QCOMPARE(status->text(), text);
        QCOMPARE(status->cursorPosition(), 0);
        const QFontMetricsF metrics(status->font());
        // The rounded-up width plus one pixel must fit TextRoom; for example an advance of 300.2
        // needs a TextRoom of at least 302.
        QVERIFY2(std::ceil(metrics.horizontalAdvance(text)) + 1 <= status->TextRoom(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(metrics.horizontalAdvance(text))
                                .arg(status->TextRoom())));
        // With the caret at the end, a line too short for its text would
        // scroll its start out of view.
        status->end(false);
        (void)status->grab();
        const QPoint textStart(status->contentsRect().left() + 4, status->height() / 2);
        QCOMPARE(status->cursorPositionAt(textStart), 0);
    }

    // A text longer than the line stays whole: in the tooltip and for copy.
    void statusLineKeepsTheWholeText() {
        MainWindow w;
        QVERIFY(w.ShowActive());
        // A text of over 50000 characters must stay whole in the line, in the tooltip and on the
        // clipboard.
        const QString longText =
            StatusTexts::FetchFailed(QString(50000, QChar(u'長')) + QStringLiteral("（終）"));
        w.watcher.State().SetStatusText(longText);
        auto* status = w.Find<QLineEdit>("Text2");
        QCOMPARE(status->geometry(), QRect(0, 184, 345, 18));
        QCOMPARE(status->text(), longText);
        QCOMPARE(status->cursorPosition(), 0);
        QCOMPARE(status->toolTip(), longText);
        status->setFocus();
        status->selectAll();
        status->copy();
        QCOMPARE(QApplication::clipboard()->text(), longText);

        // A new short status text replaces the long one in the tooltip.
        w.watcher.State().SetStatusText(StatusTexts::Idle);
        QCOMPARE(status->toolTip(), StatusTexts::Idle);
    }

    // The page box is the second Tab stop: with the focus it shows a caret.
    void pageBoxShowsItsFocus() {
        // A flash time of 0 keeps the caret from blinking, so a grab taken with focus differs
        // reliably from one taken without.
        QGuiApplication::styleHints()->setCursorFlashTime(0);  // a caret that stays on
        MainWindow w;
        w.watcher.State().SetPageText(";TopNews;Hello.world;");
        QVERIFY(w.ShowActive());
        auto* page = w.Find<LargeTextView>("Text6");
        const QImage withoutFocus = page->grab().toImage();
        // One Tab from Text4 reaches Text6, matching the focus order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page);
        QTRY_VERIFY(page->grab().toImage() != withoutFocus);
        // The caret moves with the keyboard; the text stays as it was.
        QTest::keyClick(page, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(page->SelectedText(), QStringLiteral(";"));
        QCOMPARE(page->ShownText(), QStringLiteral(";TopNews;Hello.world;"));
    }

    void settingsWindowIsModalAndStaysLoadedWhenHidden() {
        MainWindow w;
        w.StartWith({kPageA});
        QVERIFY(w.ShowActive());
        // While it is open the main window's timers go on.
        w.titles.titles = {{5, "Mail"}};
        w.titles.foreground = 5;
        w.watcher.State().SetRememberedWindow(5);
        w.watcher.State().SetTickerText("abc");
        w.watcher.State().SetTickerTimerEnabled(true);
        bool tickedWhileOpen = false;
        // QPointer clears itself if the window is deleted, so seen.data() cannot dangle.
        QPointer<QWidget> seen;
        QTimer::singleShot(0, [&] {
            seen = QApplication::activeModalWidget();
            // qWaitFor spins the event loop inside the modal loop, giving the ticker timer the
            // chance to write a title.
            tickedWhileOpen = QTest::qWaitFor([&] { return !w.titles.writes.isEmpty(); });
            if (!seen) return;
            seen->findChild<QLineEdit*>("Text1")->setText("Goal");
            // Command1 saves Text1 as the alert word and hides the window, which stays loaded.
            seen->findChild<QPushButton*>("Command1")->click();
        });
        w.Action("menu7")->trigger();
        QVERIFY(tickedWhileOpen);
        QCOMPARE(seen.data(), static_cast<QWidget*>(w.form.LoadedSettingsWindow()));
        QVERIFY(!w.form.LoadedSettingsWindow()->isVisible());
        // The alert word read back from the settings file is "Goal".
        QCOMPARE(SettingsFile(SettingsPath(w.AppDir())).ReadSetting(SettingKeys::Alert, "", 100),
                 std::string("Goal"));

        // Shown again: the same window with the texts as left; its close box
        // unloads it.
        QWidget* const first = seen.data();
        bool sameWindow = false;
        QString textsLeft;
        QTimer::singleShot(0, [&] {
            QWidget* again = QApplication::activeModalWidget();
            if (!again) return;
            sameWindow = again == first;
            textsLeft = again->findChild<QLineEdit*>("Text1")->text();
            // close() through the close box unloads the window, so LoadedSettingsWindow is null
            // afterwards.
            again->close();
        });
        w.Action("menu7")->trigger();
        QVERIFY(sameWindow);
        QCOMPARE(textsLeft, QStringLiteral("Goal"));
        QVERIFY(!w.form.LoadedSettingsWindow());
        // The saved settings changed nothing in the main window.
        QCOMPARE(w.watcher.State().IntervalText(), QStringLiteral("5"));
        QCOMPARE(w.Combo()->currentText(), kBuiltInDefaultAddress);
    }

    void aboutWindowIsModal() {
        MainWindow w;
        w.StartWith({kPageA});
        QVERIFY(w.ShowActive());
        QString modalName;
        bool mainStayedOpen = false;
        QTimer::singleShot(0, [&] {
            // The modal window is identified by its object name, Dialog1.
            QWidget* about = QApplication::activeModalWidget();
            if (!about) return;
            modalName = about->objectName();
            // The main window's shortcuts do nothing meanwhile.
            QTest::keyClick(about, Qt::Key_X, Qt::ControlModifier);
            mainStayedOpen = w.form.isVisible();
            about->findChild<QPushButton*>("OKButton")->click();
        });
        // OK hides the about window but keeps it loaded.
        w.Action("menu6")->trigger();
        QCOMPARE(modalName, QStringLiteral("Dialog1"));
        QVERIFY(mainStayedOpen);
        QVERIFY(w.form.LoadedAboutWindow());
        QVERIFY(!w.form.LoadedAboutWindow()->isVisible());
        QVERIFY(w.form.isVisible());
    }

    // Closing never asks, saves or restores: a borrowed title keeps the
    // ticker's text.
    void closingLeavesTheBorrowedTitle() {
        MainWindow w;
        w.StartWith({kPageA});
        QVERIFY(w.ShowActive());
        // Window 5 currently shows the ticker text while "Mail" is remembered, so a restore on
        // close would show up as a title write.
        w.titles.titles = {{5, "ticker text"}};
        w.watcher.State().SetRememberedWindow(5);
        w.watcher.State().SetRememberedTitle("Mail");
        // Closing through menu2 writes no title and shows no message. It leaves the list file byte
        // for byte as written and creates no settings file.
        w.Action("menu2")->trigger();
        QVERIFY(!w.form.isVisible());
        QVERIFY(w.titles.writes.isEmpty());
        QVERIFY(w.messages.messages.isEmpty());
        QCOMPARE(ReadFileBytes(AddressListPath(w.AppDir())), kPageA.toStdString() + "\r\n");
        QVERIFY(!fs::exists(SettingsPath(w.AppDir())));
    }
};

// QTEST_MAIN supplies main() with a QApplication. The .moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
