/*
 * Runs the title service from CreateWindowTitleService against real windows on the xcb platform.
 * An X11TestClient creates windows with chosen _NET_WM_NAME and WM_NAME properties, activates them
 * and reads their raw properties back, while the service reads and writes titles. The tests cover
 * the foreground window, which name property is read and how it is decoded, cutting UTF-8 titles
 * to a byte limit, and writing ticker text then giving the own title back without leaving property
 * changes. The last test covers windows that are gone. A message handler installed in initTestCase
 * records every Qt message, so the X errors Qt logs can be counted after the gone-window test.
 */
#include <QApplication>
#include <QLoggingCategory>
#include <QTest>

#include "platform/TitleBuffer.h"
#include "platform/WindowTitleServiceFactory.h"
#include "platform/X11WindowTitleService.h"
#include "support/X11TestWindows.h"

using namespace hx;
using namespace hx::testing;

namespace {

// Every message Qt logs. Qt reports an X error on its connection in the
// qt.qpa.xcb category, which the test switches on to see them; that
// category's chatter is kept out of the test output.
QStringList g_messages;
// Kept so recorded messages still reach it, and so cleanupTestCase can put it back.
QtMessageHandler g_previousHandler = nullptr;

// Every message is recorded, but the xcb debug ones are not passed on.
void RecordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_messages.append(text);
    const bool xcbDebug =
        type == QtDebugMsg && context.category && qstrcmp(context.category, "qt.qpa.xcb") == 0;
    if (g_previousHandler && !xcbDebug) g_previousHandler(type, context, text);
}

// Counts only messages containing "XCB error"; g_messages holds every other message too.
int XcbErrorCount() {
    return int(std::count_if(g_messages.begin(), g_messages.end(),
                             [](const QString& m) { return m.contains("XCB error"); }));
}

// Qt's own connection: errors Qt logs come from this connection, not from client_'s windows.
xcb_connection_t* QtConnection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// 66 three-byte characters and two ASCII letters: 200 bytes.
QByteArray JapaneseTitle200() { return QStringLiteral("日").repeated(66).toUtf8() + "ab"; }

}  // namespace

class X11WindowTitleServiceTest : public QObject {
    Q_OBJECT
private:
    // Creates, activates, inspects and destroys the windows the service works on.
    X11TestClient client_;
    // Set in initTestCase; Titles() dereferences it, so no test may run before that.
    std::unique_ptr<WindowTitleService> service_;

    WindowTitleService& Titles() { return *service_; }

    // Proves that nothing the test did before made Qt print an X error: an
    // error of our own, sent last, is the only one that arrives.
    void VerifyNoXErrorPrinted() {
        const int before = XcbErrorCount();
        // The error is provoked on Qt's connection so that Qt, not the test client, reports it.
        xcb_change_property(QtConnection(), XCB_PROP_MODE_REPLACE, 0x7ffffff0, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, 1, "x");
        // Without the flush, the request may stay buffered and no error would ever come back.
        xcb_flush(QtConnection());
        // Errors arrive asynchronously, so the test waits up to ten seconds for the deliberate
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(XcbErrorCount() > before, 10000);
        // Exactly one new error, so the one that arrived is the deliberate one.
        QCOMPARE(XcbErrorCount(), before + 1);
        // The record had no error before it, so nothing the earlier steps did was reported.
        QCOMPARE(before, 0);
        // Starts the count from zero again for later calls.
        g_messages.clear();
    }

private slots:
    void initTestCase() {
        // The X11 service is only expected on xcb, so every other platform fails here.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(client_.IsConnected());
        g_previousHandler = qInstallMessageHandler(RecordMessage);
        // Turns on the category in which Qt logs its X errors, after the handler is in place to
        // catch them.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.xcb.debug=true"));
        service_ = CreateWindowTitleService();
        // The factory must pick the X11 service on this platform.
        QVERIFY(dynamic_cast<X11WindowTitleService*>(service_.get()) != nullptr);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void foregroundIsTheActiveClientWindow() {
        const xcb_window_t a = client_.CreateWindow({"A", "A"});
        const xcb_window_t b = client_.CreateWindow({"B", "B"});
        QVERIFY(client_.Activate(a));
        // The foreground window follows each activation, not just the first one.
        QCOMPARE(Titles().GetForegroundWindow(), WindowHandle(a));
        QVERIFY(client_.Activate(b));
        QCOMPARE(Titles().GetForegroundWindow(), WindowHandle(b));
        client_.DestroyWindow(a);
        client_.DestroyWindow(b);
    }

    void readsTheNameTheWindowShows_data() {
        QTest::addColumn<QVariant>("netWmName");
        QTest::addColumn<QVariant>("wmName");
        QTest::addColumn<QByteArray>("wmNameType");
        QTest::addColumn<QString>("expected");
        const QVariant none;
        QTest::newRow("both: the UTF-8 name wins")
            << QVariant(QStringLiteral("ニュース").toUtf8()) << QVariant(QByteArray("News"))
            << QByteArray("STRING") << QStringLiteral("ニュース");
        // STRING is read as Latin-1, so byte 0xE9 becomes é.
        QTest::newRow("only WM_NAME, Latin-1")
            << none << QVariant(QByteArray("caf\xe9")) << QByteArray("STRING")
            << QStringLiteral("café");
        QTest::newRow("only WM_NAME, UTF-8")
            << none << QVariant(QStringLiteral("天気").toUtf8()) << QByteArray("UTF8_STRING")
            << QStringLiteral("天気");
        QTest::newRow("only _NET_WM_NAME") << QVariant(QByteArray("Mail")) << none
                                           << QByteArray("STRING") << QStringLiteral("Mail");
        // A present but empty _NET_WM_NAME is preferred over WM_NAME, giving an empty title.
        QTest::newRow("an empty _NET_WM_NAME still wins")
            << QVariant(QByteArray()) << QVariant(QByteArray("old")) << QByteArray("STRING")
            << QString();
        QTest::newRow("no name at all") << none << none << QByteArray("STRING") << QString();
    }
    void readsTheNameTheWindowShows() {
        QFETCH(QVariant, netWmName);
        QFETCH(QVariant, wmName);
        QFETCH(QByteArray, wmNameType);
        QFETCH(QString, expected);
        TitleProperties props;
        // An invalid QVariant means the property is absent; an empty QByteArray is still valid and
        // creates an empty property.
        if (netWmName.isValid()) props.netWmName = netWmName.toByteArray();
        if (wmName.isValid()) props.wmName = wmName.toByteArray();
        props.wmNameType = wmNameType;
        const xcb_window_t w = client_.CreateWindow(props);
        QCOMPARE(Titles().GetWindowTextA(w, 128), expected);
        client_.DestroyWindow(w);
    }

    // 127 bytes would split the 43rd character.
    void longJapaneseTitleIsCutOnACharacterBoundary() {
        const QByteArray title = JapaneseTitle200();
        QCOMPARE(title.size(), 200);
        // The name is set as _NET_WM_NAME only.
        const xcb_window_t w = client_.CreateWindow({title, std::nullopt});
        const QString read = Titles().GetWindowTextA(w, 128);
        // 42 whole three-byte characters make 126 bytes, the longest whole-character prefix that
        // fits the limit of 128.
        QCOMPARE(read.toUtf8().size(), 126);
        QVERIFY(title.startsWith(read.toUtf8()));
        // A limit of 4 leaves room for one three-byte character. A limit of 3 leaves room for
        // none, so the limit counts one byte more than the text may use.
        QCOMPARE(Titles().GetWindowTextA(w, 4), QString::fromUtf8(title.left(3)));
        QCOMPARE(Titles().GetWindowTextA(w, 3), QString());
        client_.DestroyWindow(w);
    }

    // The ticker writes its text, rotates it, and gives the own title back:
    // afterwards the window's properties are exactly what they were, and
    // while the text shows, the window has no title property it did not
    // have before.
    void writingAndGivingBackLeavesThePropertiesAsTheyWere_data() {
        QTest::addColumn<QVariant>("netWmName");
        QTest::addColumn<QVariant>("wmName");
        QTest::addColumn<QByteArray>("wmNameType");
        QTest::addColumn<QString>("tickerText");
        const QVariant none;
        const QString japanese = QStringLiteral("新着：株価が上昇しました　");
        const QString ascii = QStringLiteral("New: prices rose ");
        for (const QString& ticker : {japanese, ascii}) {
            // The tag keeps row names unique across the two ticker texts.
            const QByteArray tag = ticker == japanese ? " / Japanese text" : " / ASCII text";
            QTest::newRow("both names" + tag)
                << QVariant(QByteArray("Editor")) << QVariant(QByteArray("Editor"))
                << QByteArray("STRING") << ticker;
            QTest::newRow("only WM_NAME STRING" + tag)
                << none << QVariant(QByteArray("xmessage \xe9t\xe9")) << QByteArray("STRING")
                << ticker;
            QTest::newRow("only WM_NAME UTF8_STRING" + tag)
                << none << QVariant(QByteArray("Terminal")) << QByteArray("UTF8_STRING")
                << ticker;
            // A type the service is not asked to read here; only its return must be exact.
            QTest::newRow("only WM_NAME COMPOUND_TEXT" + tag)
                << none << QVariant(QByteArray("xterm")) << QByteArray("COMPOUND_TEXT") << ticker;
            QTest::newRow("only _NET_WM_NAME" + tag)
                << QVariant(QStringLiteral("ブラウザ").toUtf8()) << none << QByteArray("STRING")
                << ticker;
            QTest::newRow("no name" + tag) << none << none << QByteArray("STRING") << ticker;
        }
    }
    void writingAndGivingBackLeavesThePropertiesAsTheyWere() {
        QFETCH(QVariant, netWmName);
        QFETCH(QVariant, wmName);
        QFETCH(QByteArray, wmNameType);
        QFETCH(QString, tickerText);
        TitleProperties props;
        if (netWmName.isValid()) props.netWmName = netWmName.toByteArray();
        if (wmName.isValid()) props.wmName = wmName.toByteArray();
        props.wmNameType = wmNameType;
        const xcb_window_t w = client_.CreateWindow(props);
        // Raw values and types before writing, for the exact comparison at the end.
        const auto [netBefore, wmBefore] = client_.Titles(w);
        const QString xpropBefore = XpropTitles(w);
        // Read before the ticker writes, so it can be given back as the window's own title.
        const QString own = Titles().GetWindowTextA(w, 128);

        Titles().SetWindowTextA(w, tickerText);
        QCOMPARE(Titles().GetWindowTextA(w, 128), tickerText);
        // Moves the first character to the end, so the second write differs from the first.
        const QString rotated = tickerText.mid(1) + tickerText.left(1);
        Titles().SetWindowTextA(w, rotated);
        QCOMPARE(Titles().GetWindowTextA(w, 128), rotated);
        const auto [netShown, wmShown] = client_.Titles(w);
        QCOMPARE(netShown.exists, netBefore.exists);
        // WM_NAME may appear only when neither name existed; otherwise the set of properties stays
        // as it was before writing.
        QCOMPARE(wmShown.exists, wmBefore.exists || !netBefore.exists);

        Titles().SetWindowTextA(w, own);
        // Giving the own title back restores both properties exactly, type included, and xprop
        // shows the same as before.
        QCOMPARE(client_.Titles(w), std::make_pair(netBefore, wmBefore));
        QCOMPARE(XpropTitles(w), xpropBefore);
        client_.DestroyWindow(w);
    }

    // A window that changes its own title while borrowed gets that new title
    // back in its own type, not in the type of the ticker's last writing.
    void ownTitleChangedWhileBorrowedKeepsItsType() {
        // Only WM_NAME, with no _NET_WM_NAME.
        const xcb_window_t w = client_.CreateWindow({std::nullopt, "page 1"});
        Titles().SetWindowTextA(w, QStringLiteral("新着あり"));
        // The ticker's Japanese text is written as UTF8_STRING.
        QCOMPARE(client_.Property(w, "WM_NAME").type, QByteArray("UTF8_STRING"));
        // The window changes its title itself while the ticker text is showing.
        client_.SetProperty(w, "WM_NAME", "STRING", "page 2");
        const QString own = Titles().GetWindowTextA(w, 128);
        QCOMPARE(own, QStringLiteral("page 2"));
        Titles().SetWindowTextA(w, QStringLiteral("新着あり"));
        Titles().SetWindowTextA(w, own);
        // Given back in the window's type, STRING, and not in the ticker's UTF8_STRING.
        QCOMPARE(client_.Property(w, "WM_NAME"), (X11Property{true, "STRING", "page 2"}));
        QVERIFY(!client_.Property(w, "_NET_WM_NAME").exists);
        client_.DestroyWindow(w);
    }

    void aWindowThatIsGoneReadsEmptyAndIgnoresWrites() {
        const xcb_window_t w = client_.CreateWindow({"Gone soon", "Gone soon"});
        QCOMPARE(Titles().GetWindowTextA(w, 128), QStringLiteral("Gone soon"));
        Titles().SetWindowTextA(w, QStringLiteral("ticker"));
        client_.DestroyWindow(w);
        // Once the window is destroyed, reads return an empty string.
        QCOMPARE(Titles().GetWindowTextA(w, 128), QString());
        Titles().SetWindowTextA(w, QStringLiteral("ticker"));
        Titles().SetWindowTextA(w, QStringLiteral("Gone soon"));
        // Window 0 is handled the same way as a destroyed one.
        Titles().SetWindowTextA(0, QStringLiteral("nobody"));
        QCOMPARE(Titles().GetWindowTextA(0, 128), QString());
        // None of these reads or writes on a missing window led Qt to log an X error.
        VerifyNoXErrorPrinted();
    }
};

// Creates a QApplication, which the platform check and Qt's connection need.
QTEST_MAIN(X11WindowTitleServiceTest)
#include "test_x11_window_title_service.moc"
