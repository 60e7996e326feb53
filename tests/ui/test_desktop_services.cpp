/*
 * Qt Test suite for the adapters that hand names to the desktop and for the text widgets and
 * message boxes. It checks how names become URLs and reach QDesktopServices, how file filters and
 * the open dialog behave, where the single-instance lock and the program's data folder are placed,
 * how LargeTextView splits, shows and copies long text, and how QtMessageBox boxes are sized,
 * placed and answer keys. A test that shows a modal dialog arms a zero-delay timer before the
 * blocking call, so the timer fires inside that dialog's own event loop, inspects the active modal
 * widget and then closes it; ModalProbe packages that pattern. Tests that change the working
 * directory, XDG variables or URL handlers put them back as soon as the calls under test return.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "adapters/AppDirectory.h"
#include "adapters/DesktopShellOpener.h"
#include "adapters/QtFileOpenDialog.h"
#include "adapters/QtMessageBox.h"
#include "adapters/SingleInstance.h"
#include "state/StatusTexts.h"
#include "widgets/LargeTextView.h"
#include "widgets/WrappedTextView.h"

using namespace hx;

namespace {

// Takes the URLs QDesktopServices would hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    // Every URL passed to Open, in call order; tests count and index it to see exactly what
    // reached the desktop.
    QList<QUrl> urls;
  public slots:
    // setUrlHandler names this slot as a string, so it must stay a slot taking a QUrl under this
    // exact name, or QDesktopServices finds no handler to call.
    void Open(const QUrl& url) { urls.append(url); }
};

// Looks at the modal window once it is up, then presses its OK.
struct ModalProbe {
    // Caption through frame are filled only when a modal widget was active as the timer fired;
    // otherwise they keep their defaults, which is why tests check seen first.
    QString caption;
    QString text;
    // Texts of the visible push buttons in findChildren order; hidden buttons are skipped.
    QStringList buttons;
    // Global rectangle of the button Arm takes as OK; left empty when that button is not wholly
    // inside the box, or when there is no visible button at all.
    QRect okInScreen;
    // Available geometry of the box's screen, so panels are excluded; used for centring and
    // on-screen checks.
    QRect screen;
    QRect frame;  // the box on the screen
    // Kept for identity comparison only: the box can be deleted once it closes, so this must not
    // be dereferenced after the callback.
    const QWidget* box = nullptr;
    bool copyText = false;  // press Ctrl+C in the box first
    // Clipboard text read after Ctrl+C; if the box copies nothing it still holds the marker set
    // just before the key press.
    QString copied;
    bool seen = false;

    // Must be called right before the blocking show call: singleShot(0) runs on the next
    // event-loop pass, which is the modal box's own loop, so the lambda finds the box as
    // activeModalWidget.
    void Arm() {
        QTimer::singleShot(0, [this] {
            QWidget* box = QApplication::activeModalWidget();
            // Nothing modal at this moment: every field keeps its default and seen stays false.
            if (!box) return;
            seen = true;
            this->box = box;
            caption = box->windowTitle();
            screen = box->screen()->availableGeometry();
            frame = box->frameGeometry();
            if (copyText) {
                // Seed the clipboard with a marker so a Ctrl+C that copies nothing shows up as the
                // marker, not as text left over from an earlier row.
                QApplication::clipboard()->setText(QStringLiteral("clipboard before"));
                // Keys go to the focused child, as a real key press would; the box itself is used
                // when nothing in it has focus.
                QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
                QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
                copied = QApplication::clipboard()->text();
            }
            // Only a box holding a WrappedTextView fills text; otherwise it stays empty.
            if (auto* view = box->findChild<WrappedTextView*>()) text = view->ShownText();
            QPushButton* ok = nullptr;
            // Each visible button is recorded and the last one found is taken as OK; the tests
            // expect a lone OK, so that is the button.
            for (QPushButton* b : box->findChildren<QPushButton*>()) {
                if (!b->isVisible()) continue;
                buttons << b->text();
                ok = b;
            }
            // No visible button: close the box so the blocking show call in the test still
            // returns.
            if (!ok) {
                box->close();
                return;
            }
            // Both rectangles are in global coordinates, so the containment check holds wherever
            // the box sits.
            okInScreen = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
            if (!boxRect.contains(okInScreen)) okInScreen = QRect();
            // Clicking OK ends the modal loop, so the test's blocking call returns after this
            // lambda.
            ok->click();
        });
    }
};

// Concatenates unit times to build large inputs; e.g. Repeated("ab", 3) is "ababab", and times of
// zero or less gives an empty string.
QString Repeated(const QString& unit, int times) {
    QString out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace

// Each private slot is one test case; a slot ending in _data supplies the rows that QFETCH reads
// in the slot of the same name without the suffix.
class DesktopServicesTest : public QObject {
    Q_OBJECT
  private slots:
    // An empty expected means ShellTarget must give no URL. "<dir>" in either column is replaced
    // at run time by the temporary folder, where shellTarget creates the files the rows name.
    void shellTarget_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");  // the URL, or "" for nothing to open
        QTest::newRow("web address") << "https://news.example.com/a?b=1"
                                     << "https://news.example.com/a?b=1";
        // Spaces, double quotes and backticks come back percent-encoded while ; ~ & $ ( ) stay as
        // given, which is why the check compares the encoded form of non-file URLs.
        QTest::newRow("address with shell characters")
            << "http://x.example/a b?q=\"x\";rm -rf ~&y=`z`$(w)"
            << "http://x.example/a%20b?q=%22x%22;rm%20-rf%20~&y=%60z%60$(w)";
        QTest::newRow("file address") << "file:///tmp/a.txt"
                                      << "file:///tmp/a.txt";
        QTest::newRow("mail address") << "mailto:a@example.com"
                                      << "mailto:a@example.com";
        QTest::newRow("empty") << ""
                               << "";
        // A host name without a scheme is not taken as a web address, and no file of that name
        // exists in the folder, so nothing is opened.
        QTest::newRow("bare host name") << "www.example.com"
                                        << "";
        // A single letter before the colon does not count as a scheme, and no such file exists, so
        // there is no target.
        QTest::newRow("drive letter is no scheme") << "C:\\help.hlp"
                                                   << "";
        // Relative names are looked up in the folder given as ShellTarget's second argument and
        // become file URLs only when the file exists there.
        QTest::newRow("relative existing file") << "help.hlp"
                                                << "file://<dir>/help.hlp";
        QTest::newRow("relative missing file") << "missing.hlp"
                                               << "";
        // Non-ASCII letters and spaces in the path; the check goes through toLocalFile, so they
        // are compared unescaped.
        QTest::newRow("absolute existing file") << "<dir>/更新箇所 5 24.txt"
                                                << "file://<dir>/更新箇所 5 24.txt";
        QTest::newRow("absolute missing file") << "<dir>/更新箇所 5 25.txt"
                                               << "";
    }
    void shellTarget() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Creates the files empty; each QFile closes its file at the end of its iteration, which
        // is enough for existence checks.
        for (const char* file : {"help.hlp", "更新箇所 5 24.txt"}) {
            QFile f(dir.filePath(QString::fromUtf8(file)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        name.replace("<dir>", dir.path());
        expected.replace("<dir>", dir.path());
        const std::optional<QUrl> target = ShellTarget(name, dir.path());
        if (expected.isEmpty()) {
            // On failure the message shows the URL that came back.
            QVERIFY2(!target, qPrintable(target ? target->toString() : QString()));
        } else {
            QVERIFY(target);
            QCOMPARE(target->isLocalFile() ? "file://" + target->toLocalFile()
                                           : QString::fromUtf8(target->toEncoded()),
                     expected);
        }
    }

    // The opener hands the name to the desktop as one URL; the verb's case
    // does not matter.
    void shellOpenGoesToTheDesktop() {
        // With handlers for https and file, URLs opened through QDesktopServices go to the
        // recorder, so no real browser or file manager is launched.
        UrlRecorder recorder;
        for (const char* scheme : {"https", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "Open");
        }
        QTemporaryDir dir;
        QFile help(dir.filePath("help.hlp"));
        QVERIFY(help.open(QIODevice::WriteOnly));
        const QString oldCwd = QDir::currentPath();
        // ShellOpen takes no folder, so the relative "help.hlp" is resolved against the current
        // directory, set here to the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));

        DesktopShellOpener opener;
        // Of these five calls only the first two may arrive: "missing.hlp" has no file, "print" is
        // not the open verb, and an empty name has no target. Open and OPEN count as open.
        opener.ShellOpen("open", "https://a.example/x y");
        opener.ShellOpen("Open", "help.hlp");
        opener.ShellOpen("OPEN", "missing.hlp");
        opener.ShellOpen("print", "https://b.example/");
        opener.ShellOpen("open", "");

        // Put back before any check, so a failing QCOMPARE leaves neither the working directory
        // nor the handlers changed for later tests.
        QVERIFY(QDir::setCurrent(oldCwd));
        for (const char* scheme : {"https", "file"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
        QCOMPARE(recorder.urls.size(), 2);
        QCOMPARE(recorder.urls.at(0).host(), QStringLiteral("a.example"));
        // path() returns the decoded form, so the space given in the name is seen as a space.
        QCOMPARE(recorder.urls.at(0).path(), QStringLiteral("/x y"));
        QCOMPARE(recorder.urls.at(1), QUrl::fromLocalFile(dir.filePath("help.hlp")));
    }

    // Input is name|pattern pairs joined by '|'; output is Qt's "name (patterns)" entries joined
    // by ";;". A trailing '|' adds no entry, ';' between patterns becomes a space, and a name that
    // already ends with its patterns gets no second copy of them.
    void translateFileFilter_data() {
        QTest::addColumn<QString>("pairs");
        QTest::addColumn<QString>("qt");
        QTest::newRow("log filter") << "テキストログファイル (*.txt)|*.txt|"
                                    << "テキストログファイル (*.txt)";
        QTest::newRow("two types") << "Text|*.txt|All|*.*"
                                   << "Text (*.txt);;All (*.*)";
        QTest::newRow("two patterns") << "Logs|*.log;*.txt|"
                                      << "Logs (*.log *.txt)";
        QTest::newRow("empty") << ""
                               << "";
    }
    void translateFileFilter() {
        QFETCH(QString, pairs);
        QFETCH(QString, qt);
        QCOMPARE(TranslateFileFilter(pairs), qt);
    }

    // The open dialog starts in the folder it is given and returns the full
    // name of the file chosen.
    void openDialogReturnsTheChosenFile() {
        QTemporaryDir dir;
        QFile log(dir.filePath("更新箇所 5 24.txt"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();
        QtFileOpenDialog dialog;
        QString startDir;
        // Runs inside the dialog's modal loop: it records the starting folder, selects the file
        // and accepts, so ShowOpen returns as if the user had picked it.
        QTimer::singleShot(0, [&] {
            // qobject_cast gives null when the active modal widget is not a QFileDialog; the
            // lambda then does nothing.
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!shown) return;
            startDir = shown->directory().path();
            shown->selectFile(QStringLiteral("更新箇所 5 24.txt"));
            static_cast<QDialog*>(shown)->accept();  // as the Open button does
        });
        // The filter is given in the pair form TranslateFileFilter takes; the result must be the
        // full path, not just the chosen name.
        QCOMPARE(dialog.ShowOpen(dir.path(), QStringLiteral("テキストログファイル (*.txt)|*.txt|")),
                 dir.filePath("更新箇所 5 24.txt"));
        QCOMPARE(startDir, dir.path());
    }

    void singleInstance() {
        QTemporaryDir dir;
        // The lock lives in a temporary folder, so the test does not touch the file at
        // DefaultLockPath.
        const QString path = dir.filePath("hx_pagebot.lock");
        auto first = std::make_unique<SingleInstance>(path);
        QVERIFY(first->TryAcquire());
        QVERIFY(first->TryAcquire());  // still ours
        SingleInstance second(path);
        // A second object on the same path is refused while the first holds the lock, even inside
        // one process.
        QVERIFY(!second.TryAcquire());
        // A lock an hour old whose holder still runs still holds.
        QFile lockFile(path);
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        // Backdating the modification time shows that age alone does not make a lock stale; only a
        // holder that no longer runs does, as the next test checks.
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        lockFile.close();
        QVERIFY(!second.TryAcquire());
        // Destroying the holder gives up the lock, so the waiting object takes it on its next try.
        first.reset();
        QVERIFY(second.TryAcquire());
    }

    void staleLockOfACrashedRunIsTakenOver() {
        QTemporaryDir dir;
        const QString path = dir.filePath("hx_pagebot.lock");
        // fork gives the lock a holder in another process, which then ends.
        const pid_t child = ::fork();
        if (child == 0) {
            // Takes the lock and dies without giving it back.
            SingleInstance crashed(path);
            ::_exit(crashed.TryAcquire() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Exit code 0 means the child did take the lock, so the file left behind belongs to a
        // process that has ended.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFile::exists(path));
        SingleInstance next(path);
        // Taken over because its holder is gone, though the file still exists.
        QVERIFY(next.TryAcquire());
    }

    void lockLivesInTheRuntimeFolder() {
        QTemporaryDir runtime;
        // Owner-only access, the mode the XDG base directory rules require of XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QString path = SingleInstance::DefaultLockPath();
        // Restored before the comparison so a failure does not leave the variable pointing at a
        // deleted folder.
        qputenv("XDG_RUNTIME_DIR", old);
        QCOMPARE(path, runtime.filePath("hx_pagebot.lock"));
    }

    // Installed with its desktop entry, even under a prefix the user can
    // write to, the program keeps its files in the per-user data folder; a
    // portable copy keeps them beside itself.
    void installedCopyKeepsItsFilesPerUser() {
        QTemporaryDir prefix;
        QTemporaryDir data;
        QVERIFY(QDir(prefix.path()).mkpath("bin"));
        QVERIFY(QDir(prefix.path()).mkpath("share/applications"));
        // The desktop entry under prefix/share/applications is what marks this copy as installed;
        // removing it below turns the same bin folder into a portable copy.
        const QString entry = prefix.filePath("share/applications/hx_pagebot.desktop");
        QFile desktop(entry);
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.close();
        const std::filesystem::path bin = prefix.filePath("bin").toStdString();
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        // Installed: the per-user folder XDG_DATA_HOME/hx_pagebot is returned and made by this
        // call, as the is_directory check shows.
        const std::filesystem::path installed = ChooseAppDir(bin);
        QVERIFY(QFile::remove(entry));
        // Same bin folder without the desktop entry: the bin folder itself comes back.
        const std::filesystem::path portable = ChooseAppDir(bin);
        qputenv("XDG_DATA_HOME", old);
        QCOMPARE(QString::fromStdString(installed.string()), data.filePath("hx_pagebot"));
        QVERIFY(std::filesystem::is_directory(installed));
        QCOMPARE(portable, bin);
    }

    // A folder beside the program that other users can write to is not
    // used: they could plant links or files under the names the program
    // writes. The per-user folder, made for the owner alone, takes its place.
    void sharedProgramFolderIsPassedOver_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("shared");
        // 0755: only the owner can write, so the program folder is kept and nothing is passed
        // over.
        QTest::newRow("the owner's alone") << 0755 << false;
        QTest::newRow("the group may write") << 0775 << true;
        QTest::newRow("anyone may write") << 0757 << true;
        // The sticky bit stops users from removing or renaming each other's names but still lets
        // anyone create new ones, so the folder counts as shared.
        QTest::newRow("anyone may add names (sticky)") << 01777 << true;
    }
    void sharedProgramFolderIsPassedOver() {
        QFETCH(int, mode);
        QFETCH(bool, shared);
        QTemporaryDir prefix;
        QTemporaryDir data;
        QVERIFY(QDir(prefix.path()).mkpath("bin"));
        const std::filesystem::path bin = prefix.filePath("bin").toStdString();
        // Only bin gets the table's mode; the prefix keeps the mode QTemporaryDir gave it.
        QCOMPARE(::chmod(bin.c_str(), static_cast<mode_t>(mode)), 0);
        const QByteArray old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        std::filesystem::path passedOver;
        // The optional second argument receives the folder that was skipped and is left empty when
        // none was.
        const std::filesystem::path chosen = ChooseAppDir(bin, &passedOver);
        qputenv("XDG_DATA_HOME", old);
        if (!shared) {
            QCOMPARE(chosen, bin);
            QVERIFY(passedOver.empty());
            return;
        }
        QCOMPARE(QString::fromStdString(chosen.string()), data.filePath("hx_pagebot"));
        QCOMPARE(passedOver, bin);
        // The replacement folder has read, write and search for the owner and no bits for group or
        // others.
        QVERIFY(std::filesystem::status(chosen).permissions() == std::filesystem::perms::owner_all);
        // The message shown for this case must name the folder that was passed over.
        const QString told = MessageTexts::SharedProgramFolderPassedOver(
            QString::fromStdString(passedOver.string()), QString::fromStdString(chosen.string()));
        QVERIFY(told.contains(QString::fromStdString(bin.string())));
    }

    void largeTextRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Long single-line inputs of 5000 segments with ';' between them, 30000 letters with no
        // break at all, and 9000 surrogate pairs, so the view has to cut one line into several
        // blocks.
        const QString segments = Repeated(";ニュース速報Goal2012", 5000);
        const QString unbroken = Repeated("abcdefghij", 3000);
        const QString emoji = Repeated(QString::fromUtf8("\xF0\x9F\x98\x80"), 9000);
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("short") << "a;b;c"
                               << "a;b;c";
        QTest::newRow("page on one line") << segments << segments;
        QTest::newRow("line without breaks") << unbroken << unbroken;
        QTest::newRow("surrogate pairs") << emoji << emoji;
        // CR LF and a lone CR both become LF in ShownText; two CRs in a row give an empty line,
        // e.g. "c\r\rd" shows as "c\n\nd".
        QTest::newRow("CR LF") << " a\r\n b\r\n"
                               << " a\n b\n";
        QTest::newRow("LF and lone CR") << "a\nb\rc\r\rd"
                                        << "a\nb\nc\n\nd";
        QTest::newRow("long lines between line ends")
            << unbroken + "\r\n" + segments << unbroken + "\n" + segments;
    }
    void largeTextRoundTrip() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        LargeTextView view;
        view.SetText(text);
        QCOMPARE(view.ShownText(), shown);
        // SetText may keep filling the document from the event loop; QTRY_VERIFY spins the loop
        // until Filling() is false, so selectAll covers the whole text.
        QTRY_VERIFY(!view.Filling());
        view.selectAll();
        // The selection must rejoin the blocks the view cut the text into, with no line break
        // added at those cuts.
        QCOMPARE(view.SelectedText(), shown);
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
            // length() counts the block's trailing separator, hence the minus one; no block may
            // hold more than kBlockChars characters.
            QVERIFY(b.length() - 1 <= LargeTextView::kBlockChars);
            // A block that ends in a high surrogate must not be followed by one starting with a
            // low surrogate, so no cut splits a pair.
            QVERIFY(b.text().isEmpty() || !b.text().back().isHighSurrogate() ||
                    !b.next().isValid() || b.next().text().isEmpty() ||
                    !b.next().text().front().isLowSurrogate());
        }
    }

    void longLinesAreCutAfterSegments() {
        LargeTextView view;
        // 33000 characters on one line, a ';' every 11; every block but the last must end right
        // after a ';', so cuts fall between segments.
        view.SetText(Repeated(";0123456789", 3000));
        QVERIFY(view.document()->blockCount() > 3);
        // The loop stops before the last block, which need not end with ';'.
        for (QTextBlock b = view.document()->begin(); b.next().isValid(); b = b.next()) {
            QVERIFY(b.text().endsWith(';'));
        }
    }

    void copyGivesTheTextAsGiven() {
        LargeTextView view;
        // 20000 letters, then CR LF: the first line is cut into several blocks and its line end
        // also becomes a block break.
        const QString text = Repeated("abcdefghij", 2000) + "\r\nsecond line";
        view.SetText(text);
        // Fills the whole document now instead of waiting for the event loop, so the positions set
        // below exist.
        view.FinishFill();
        // From inside the first block, over the cuts of the long line and
        // its line end, into the last line.
        QTextCursor cursor(view.document());
        cursor.setPosition(1000);
        // characterCount counts the document's final separator, so characterCount() - 5 lands four
        // characters before the end, leaving "line" of "second line" out; expected drops the same
        // four characters.
        cursor.setPosition(view.document()->characterCount() - 5, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        // copy() must leave out the separators of the cuts and keep one LF for the real line end,
        // so the clipboard ends with "\nsecond ".
        view.copy();
        const QString expected = QString(text).replace("\r\n", "\n").mid(1000);
        QCOMPARE(QApplication::clipboard()->text(), expected.left(expected.size() - 4));
    }

    void viewStaysReadOnlyAndStartsAtTheTop() {
        LargeTextView view;
        // Small and shown, so the 100000-character text needs a vertical scroll bar.
        view.resize(329, 105);
        view.show();
        view.SetText(Repeated(";line", 20000));
        // Scrolled to the bottom first, so the check below shows that SetText returns to the top.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        view.SetText("second;text");
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        QVERIFY(view.isReadOnly());
        // Typing and Delete reach a read-only view and must leave the text unchanged.
        QTest::keyClicks(&view, "xyz");
        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(view.ShownText(), QStringLiteral("second;text"));
        // The document's default font follows the widget's font.
        QCOMPARE(view.document()->defaultFont(), view.font());
        QCOMPARE(view.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // A key held down since before the box appeared cannot answer it: its
    // repeats are dropped, and only a fresh press closes the box.
    void heldKeyDoesNotAnswerTheBox_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        // Return, Space and Escape can each answer a box, so each is tried as the held key; the
        // last row repeats the check for a box with much more text.
        QTest::newRow("short box, Return") << " Goal\r\n" << int(Qt::Key_Return);
        QTest::newRow("short box, Space") << " Goal\r\n" << int(Qt::Key_Space);
        QTest::newRow("short box, Escape") << " Goal\r\n" << int(Qt::Key_Escape);
        QTest::newRow("long box, Return") << Repeated(" Goal\r\n", 30) << int(Qt::Key_Return);
    }
    void heldKeyDoesNotAnswerTheBox() {
        QFETCH(QString, text);
        QFETCH(int, key);
        QtMessageBox messages;
        bool openAfterRepeats = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            for (int i = 0; i < 5; ++i) {
                // The last argument marks the event as auto-repeat, as a key held since before the
                // box appeared would send.
                QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(focus, &repeat);
                QKeyEvent repeatUp(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
                QApplication::sendEvent(focus, &repeatUp);
            }
            // Lets any close caused by the repeats take effect before the box is checked.
            QApplication::processEvents();
            openAfterRepeats = QApplication::activeModalWidget() == box && box->isVisible();
            // A fresh, non-repeat Return must close the box, or ShowMessage would not return.
            QTest::keyClick(focus, Qt::Key_Return);
        });
        messages.ShowMessage(text);
        QVERIFY(openAfterRepeats);
    }

    void shortMessageBox() {
        QtMessageBox messages;
        ModalProbe probe;
        probe.Arm();
        // The bold tag and the ampersand must come through as literal text, and CR LF as LF.
        messages.ShowMessage(" <b>Goal</b> & more\r\n");
        QVERIFY(probe.seen);
        // The caption is the program's name whatever the text, and the only button is OK.
        QCOMPARE(probe.caption, QStringLiteral("hx_pagebot"));
        QCOMPARE(probe.text, QStringLiteral(" <b>Goal</b> & more\n"));
        QCOMPARE(probe.buttons, QStringList{"OK"});
    }

    // However short its text, a box is wide enough for its caption in a
    // window manager's title bar (in the bold face title bars use) beside the
    // bar's icon and buttons.
    void messageBoxFitsItsCaption_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("one letter") << "x";
        QTest::newRow("a short alert") << " Goal\r\n";
        QTest::newRow("interval message") << "読み込み時間の指定が不適です";
        QTest::newRow("long text") << Repeated(" Goal\r\n", 30);
    }
    void messageBoxFitsItsCaption() {
        QFETCH(QString, text);
        QtMessageBox messages;
        ModalProbe probe;
        probe.Arm();
        messages.ShowMessage(text);
        QVERIFY(probe.seen);
        QFont titleFont = QApplication::font();
        titleFont.setBold(true);
        // The title bar's height is used as the width of one title-bar button; four of them leave
        // room for the icon and the bar's buttons.
        const int titleBarButton = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
        // E.g. a caption 70 pixels wide in bold with a 20-pixel title bar needs a frame at least
        // 150 pixels wide.
        const int needed = QFontMetrics(titleFont).horizontalAdvance(QStringLiteral("hx_pagebot")) +
                           4 * titleBarButton;
        QVERIFY2(probe.frame.width() >= needed,
                 qPrintable(QStringLiteral("%1 < %2").arg(probe.frame.width()).arg(needed)));
        // OK must also lie wholly inside the box, so widening the box has not cut the button off.
        QVERIFY(!probe.okInScreen.isEmpty());
    }

    // Before the main window is shown a box is centred on the screen; once
    // it is shown, on the main window.
    void messageBoxIsCentred_data() {
        QTest::addColumn<bool>("ownerShown");
        QTest::addColumn<QString>("text");
        const QString longText = Repeated(" Goal\r\n", 30);
        QTest::newRow("before the main window") << false << "読み込み時間の指定が不適です";
        QTest::newRow("long text before the main window") << false << longText;
        QTest::newRow("over the main window") << true << "読み込み時間の指定が不適です";
        QTest::newRow("long text over the main window") << true << longText;
    }
    void messageBoxIsCentred() {
        QFETCH(bool, ownerShown);
        QFETCH(QString, text);
        QWidget owner;
        // An owner that is not shown is set but ignored for placement: the box is then centred on
        // the screen's available area.
        owner.setGeometry(230, 250, 346, 220);  // room around it for a large box
        if (ownerShown) {
            owner.show();
            QVERIFY(QTest::qWaitForWindowExposed(&owner));
        }
        QtMessageBox messages;
        messages.SetOwner(&owner);
        ModalProbe probe;
        probe.Arm();
        messages.ShowMessage(text);
        QVERIFY(probe.seen);
        // Frame geometry on both sides, so title bars and borders count; centres may differ by at
        // most 4 pixels of x plus y.
        const QPoint expected = ownerShown ? owner.frameGeometry().center() : probe.screen.center();
        QVERIFY2((probe.frame.center() - expected).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("box centre %1,%2, expected %3,%4")
                                .arg(probe.frame.center().x())
                                .arg(probe.frame.center().y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }

    // Over a shown main window the next box is made ahead, native window and
    // all, once the event loop runs; each box serves one text and is sized
    // for it exactly as a box made on the spot.
    void boxesAreMadeAhead() {
        const QStringList texts{Repeated(" ニュース速報Goal\r\n", 40), "x",
                                "読み込み時間の指定が不適です", Repeated(" Goal\r\n", 30)};
        // First pass: boxes made on the spot with no owner give the reference frame size for each
        // text.
        QList<QSize> madeOnTheSpot;
        for (const QString& text : texts) {
            QtMessageBox messages;
            ModalProbe probe;
            probe.Arm();
            messages.ShowMessage(text);
            madeOnTheSpot << probe.frame.size();
        }
        QWidget owner;
        owner.setGeometry(230, 250, 346, 220);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QtMessageBox messages;
        messages.SetOwner(&owner);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // Once the event loop has run, a box made ahead appears as a QDialog child of the
            // owner; QTRY_VERIFY spins the loop until it does.
            QTRY_VERIFY(owner.findChild<QDialog*>());
            // QPointer becomes null when the dialog is deleted, which the last check in the loop
            // relies on.
            QPointer<QDialog> ahead = owner.findChild<QDialog*>();
            // WA_WState_Created means the native window already exists while the dialog is still
            // hidden.
            QVERIFY(ahead->testAttribute(Qt::WA_WState_Created));
            QVERIFY(!ahead->isVisible());
            const QWidget* aheadBox = ahead.data();
            ModalProbe probe;
            probe.Arm();
            messages.ShowMessage(texts[i]);
            // The box shown is the one made ahead, not a new one.
            QVERIFY(probe.box == aheadBox);
            QCOMPARE(probe.text, QString(texts[i]).replace("\r\n", "\n"));
            QCOMPARE(probe.frame.size(), madeOnTheSpot[i]);
            // Each box made ahead serves one message and is deleted after it, so the next round
            // has to wait for a fresh one.
            QVERIFY(ahead.isNull());
        }
    }

    // Ctrl+C in a box copies its whole text, as shown.
    void ctrlCCopiesTheBoxText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("copied");
        QTest::newRow("welcome") << "hx_pagebotをご利用頂き誠にありがとうございます"
                                 << "hx_pagebotをご利用頂き誠にありがとうございます";
        QTest::newRow("alert") << " Goal <b>1</b>\r\n Japan\r\n"
                               << " Goal <b>1</b>\n Japan\n";
        const QString longText = Repeated(" ニュースGoal\r\n", 40);
        QTest::newRow("long text") << longText << QString(longText).replace("\r\n", "\n");
        // Still being filled into the box when Ctrl+C comes.
        const QString manyLines = Repeated(" ニュースGoal\r\n", 300000);
        QTest::newRow("new text of a whole page")
            << manyLines << QString(manyLines).replace("\r\n", "\n");
    }
    void ctrlCCopiesTheBoxText() {
        QFETCH(QString, text);
        QFETCH(QString, copied);
        QtMessageBox messages;
        ModalProbe probe;
        // Makes the probe press Ctrl+C in the box before clicking OK.
        probe.copyText = true;
        probe.Arm();
        messages.ShowMessage(text);
        QVERIFY(probe.seen);
        QCOMPARE(probe.copied, copied);
    }

    // In the text area of a long box, Ctrl+C copies the selection, or the
    // whole text when nothing is selected.
    void ctrlCInTheTextAreaOfALongBox() {
        QtMessageBox messages;
        const QString text = Repeated(" ニュースGoal\r\n", 300000);
        QString whole;
        QString selected;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            auto* view = box ? box->findChild<WrappedTextView*>() : nullptr;
            if (!view) return;
            // Nothing is selected yet, so Ctrl+C copies the whole text.
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            whole = QApplication::clipboard()->text();
            // The first line and its line end, by character.
            QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
            QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            selected = QApplication::clipboard()->text();
            // Closed directly, without OK, so ShowMessage returns.
            box->close();
        });
        messages.ShowMessage(text);
        QCOMPARE(whole, QString(text).replace("\r\n", "\n"));
        QCOMPARE(selected, QStringLiteral(" ニュースGoal\n"));
    }

    // A whole page of new text scrolls inside the box; its OK button stays on
    // the screen.
    void longMessageBoxKeepsOkOnScreen() {
        QWidget owner;
        // Shown so that the box is placed over the owner rather than the screen.
        owner.show();
        QtMessageBox messages;
        messages.SetOwner(&owner);
        // Thirty thousand lines, far more than fit on a screen, so the text must scroll inside the
        // box.
        const QString text = Repeated(" ニュース速報が更新されましたGoal\r\n", 30000);
        ModalProbe probe;
        probe.Arm();
        messages.ShowMessage(text);
        QVERIFY(probe.seen);
        QCOMPARE(probe.caption, QStringLiteral("hx_pagebot"));
        QCOMPARE(probe.text, QString(text).replace("\r\n", "\n"));
        QVERIFY(!probe.okInScreen.isEmpty());
        // OK must lie in the screen's available area, not only inside the box.
        QVERIFY(probe.screen.contains(probe.okInScreen));
    }
};

// Creates the QApplication that widgets, the clipboard and modal loops need, then runs every test
// slot.
QTEST_MAIN(DesktopServicesTest)
#include "test_desktop_services.moc"
