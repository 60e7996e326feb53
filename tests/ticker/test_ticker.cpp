#include <QTest>

#include "state/StatusTexts.h"
#include "state/WatchState.h"
#include "testing/FakeWindowTitleService.h"
#include "ticker/RememberedWindow.h"
#include "ticker/Ticker.h"

using namespace hx;
using namespace hx::testing;

namespace {

constexpr WindowHandle kEditor = 11;
constexpr WindowHandle kMail = 12;
constexpr WindowHandle kMainWindow = 99;

// What a page check run leaves behind after an update: the editor in front,
// borrowed with its own title, the ticker on with new text.
struct Desktop {
    FakeWindowTitleService titles;
    WatchState state;

    explicit Desktop(const QString& tickerText = QStringLiteral("abcdef")) {
        titles.titles = {{kEditor, "Editor"}, {kMail, "Mail"}, {kMainWindow, "Pipopa"}};
        titles.foreground = kEditor;
        RememberForeground(state, titles);
        state.SetTickerText(tickerText);
        state.SetPollTimerEnabled(true);
        state.SetTickerTimerEnabled(true);
    }
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i) TickerStep(state, titles);
    }
};

QList<TitleWrite> Writes(WindowHandle window, const QStringList& titles) {
    QList<TitleWrite> writes;
    for (const QString& title : titles) writes.append({window, title});
    return writes;
}

// The first `count` characters (code points) of text.
QString FirstCharacters(const QString& text, int count) {
    const QList<uint> points = text.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                             std::min<qsizetype>(count, points.size()));
}

}  // namespace

class TickerTest : public QObject {
    Q_OBJECT
  private slots:
    void emptyTickerTextDoesNothing() {
        Desktop d{QString()};
        d.state.SetStatusText(StatusTexts::ReadCompleted);
        d.titles.foreground = kMail;  // not even the focus is followed
        d.Tick(3);
        QCOMPARE(d.state.StatusText(), StatusTexts::ReadCompleted);
        QVERIFY(d.titles.writes.isEmpty());
        QVERIFY(d.titles.ignoredWrites.isEmpty());
        QCOMPARE(d.state.RememberedWindow(), kEditor);
        QVERIFY(d.state.TickerText().isEmpty());
    }

    // The first tick after an update scrolls at once: the window and its own
    // title were remembered at the end of the run.
    void scrollsOneCharacterPerTick() {
        Desktop d;
        d.state.SetStatusText(StatusTexts::ReadCompleted);
        d.Tick(3);
        QCOMPARE(d.titles.writes, Writes(kEditor, {"bcdefa", "cdefab", "defabc"}));
        QCOMPARE(d.state.TickerText(), QStringLiteral("defabc"));
        QCOMPARE(d.state.StatusText(), StatusTexts::TickerShowing);
        QCOMPARE(d.state.RememberedWindow(), kEditor);
        QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Editor"));
    }

    // Any other status text written between two ticks lasts until the next one.
    void statusIsWrittenAgainOnEveryTick() {
        Desktop d;
        d.Tick();
        d.state.SetStatusText(StatusTexts::IntervalChanged);
        d.Tick();
        QCOMPARE(d.state.StatusText(), StatusTexts::TickerShowing);
    }

    void focusMovesFromOneWindowToAnotherAndBack() {
        Desktop d;
        d.Tick();  // Editor shows "bcdefa"
        d.titles.foreground = kMail;
        d.Tick();  // Editor gets its title back, Mail is borrowed; no scrolling
        QCOMPARE(d.titles.TitleOf(kEditor), QStringLiteral("Editor"));
        QCOMPARE(d.titles.TitleOf(kMail), QStringLiteral("Mail"));
        QCOMPARE(d.state.RememberedWindow(), kMail);
        QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Mail"));
        QCOMPARE(d.state.TickerText(), QStringLiteral("bcdefa"));
        d.Tick();  // goes on from where it stood
        QCOMPARE(d.titles.TitleOf(kMail), QStringLiteral("cdefab"));
        d.titles.foreground = kEditor;
        d.Tick();
        d.Tick();
        QCOMPARE(d.titles.TitleOf(kMail), QStringLiteral("Mail"));
        QCOMPARE(d.titles.TitleOf(kEditor), QStringLiteral("defabc"));
        QCOMPARE(d.titles.writes, (QList<TitleWrite>{{kEditor, "bcdefa"},
                                                     {kEditor, "Editor"},
                                                     {kMail, "cdefab"},
                                                     {kMail, "Mail"},
                                                     {kEditor, "defabc"}}));
    }

    void focusMovesToNoWindowAndOnToAnother() {
        Desktop d;
        d.Tick();
        d.titles.foreground = 0;
        d.Tick();
        QCOMPARE(d.titles.TitleOf(kEditor), QStringLiteral("Editor"));
        QCOMPARE(d.state.RememberedWindow(), WindowHandle(0));
        QCOMPARE(d.state.RememberedTitle(), QString());
        d.Tick();  // nothing in front: no window gets the text
        QCOMPARE(d.titles.writes, (QList<TitleWrite>{{kEditor, "bcdefa"}, {kEditor, "Editor"}}));
        d.titles.foreground = kMail;
        d.Tick();
        QCOMPARE(d.state.RememberedWindow(), kMail);
        QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Mail"));
        QCOMPARE(d.titles.TitleOf(kMail), QStringLiteral("Mail"));
        d.Tick();
        QCOMPARE(d.titles.writes.last().window, kMail);
        QCOMPARE(d.titles.writes.last().title, d.state.TickerText());
    }

    // The borrowed window shows a new title of its own: adopted as the
    // remembered title unless it begins with the ticker text's first 10
    // characters, counted as characters. Either way it is the title the
    // window gets back.
    void borrowedWindowChangesItsOwnTitle_data() {
        QTest::addColumn<QString>("tickerText");
        QTest::addColumn<QString>("ownTitle");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("a new page") << "0123456789abc"
                                    << "New page" << true;
        QTest::newRow("same first 10 characters") << "0123456789abc"
                                                  << "0123456789 other" << false;
        QTest::newRow("title shorter than 10, counted whole") << "0123456789abc"
                                                              << "012345678" << true;
        QTest::newRow("ticker text shorter than 10, counted whole") << "abc"
                                                                    << "abc" << false;
        QTest::newRow("ticker text shorter than 10, longer title") << "abc"
                                                                   << "abcd" << true;
        QTest::newRow("case counts") << "ABCDEFGHIJK"
                                     << "abcdefghijk" << true;
        QTest::newRow("Japanese: 10 characters equal")
            << QStringLiteral("新着情報があります。株価")
            << QStringLiteral("新着情報があります。別") << false;
        QTest::newRow("Japanese: differs within 10 characters, not within 10 bytes")
            << QStringLiteral("新着情報があります。株価") << QStringLiteral("新着情報なし") << true;
        QTest::newRow("emoji: differs within 10 characters, not within 10 code units")
            << QStringLiteral("😀😀😀😀😀😀😀😀😀😀ab") << QStringLiteral("😀😀😀😀😀xyz") << true;
        QTest::newRow("emoji: 10 characters equal")
            << QStringLiteral("😀😀😀😀😀😀😀😀😀😀ab") << QStringLiteral("😀😀😀😀😀😀😀😀😀😀z") << false;
        QTest::newRow("unchanged own title") << "0123456789abc"
                                             << "Editor" << false;
    }
    void borrowedWindowChangesItsOwnTitle() {
        QFETCH(QString, tickerText);
        QFETCH(QString, ownTitle);
        QFETCH(bool, adopted);
        Desktop d(tickerText);
        d.titles.titles[kEditor] = ownTitle;
        d.Tick();
        QCOMPARE(d.state.RememberedTitle(), adopted ? ownTitle : QStringLiteral("Editor"));
        QCOMPARE(d.state.RememberedWindow(), kEditor);
        // The ticker text is written over the new title on the same tick.
        QCOMPARE(d.titles.TitleOf(kEditor), FirstCharacters(d.state.TickerText(), 512));
        QCOMPARE(d.titles.writes.size(), 1);
        // ... and the window gets back the title it had just before, adopted
        // or not.
        d.titles.foreground = kMail;
        d.Tick();
        QCOMPARE(d.titles.TitleOf(kEditor), ownTitle);
    }

    // The focus moves while a tick runs (the fake answers each question with
    // the next window): the tick asks once and acts on that one answer, so
    // no window's title is remembered for another or written into it.
    void oneTickAsksForTheForegroundOnce_data() {
        QTest::addColumn<WindowHandle>("seen");
        QTest::addColumn<WindowHandle>("later");
        QTest::newRow("borrowed window seen, focus moves on") << kEditor << kMail;
        QTest::newRow("other window seen, focus moves back") << kMail << kEditor;
    }
    void oneTickAsksForTheForegroundOnce() {
        QFETCH(WindowHandle, seen);
        QFETCH(WindowHandle, later);
        Desktop d;
        d.Tick();  // Editor shows "bcdefa"
        d.titles.writes.clear();
        d.titles.foregroundQueries = 0;
        d.titles.nextForegrounds = {seen, later};

        d.Tick();

        QCOMPARE(d.titles.foregroundQueries, 1);
        QCOMPARE(d.state.RememberedWindow(), seen);
        if (seen == kEditor) {
            QCOMPARE(d.titles.writes, Writes(kEditor, {"cdefab"}));
            QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Editor"));
        } else {
            QCOMPARE(d.titles.writes, Writes(kEditor, {"Editor"}));
            QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Mail"));
        }
        // Whatever follows, each window ends with its own title.
        d.titles.foreground = kMainWindow;
        d.Tick(2);
        StopTicker(d.state, d.titles);
        QCOMPARE(d.titles.TitleOf(kEditor), QStringLiteral("Editor"));
        QCOMPARE(d.titles.TitleOf(kMail), QStringLiteral("Mail"));
        QCOMPARE(d.titles.TitleOf(kMainWindow), QStringLiteral("Pipopa"));
    }

    // Title bars cannot show line ends: each one is written as one blank,
    // while the ticker text keeps its bytes for the next turn.
    void lineEndsAreWrittenAsOneBlank_data() {
        QTest::addColumn<QString>("tickerText");
        QTest::addColumn<QString>("title");
        QTest::newRow("CR LF") << "x a\r\n b\r\n"
                               << " a  b x";
        QTest::newRow("lone LF and lone CR") << "xa\nb\rc"
                                             << "a b cx";
        QTest::newRow("CR LF split by the rotation") << "\r\nab"
                                                     << " ab ";
        QTest::newRow("LF CR is two line ends") << "x\n\ra"
                                                << "  ax";
    }
    void lineEndsAreWrittenAsOneBlank() {
        QFETCH(QString, tickerText);
        QFETCH(QString, title);
        Desktop d(tickerText);
        d.Tick();
        QCOMPARE(d.titles.writes, Writes(kEditor, {title}));
        QCOMPARE(d.state.TickerText(), tickerText.mid(1) + tickerText.left(1));
    }

    // Page text reaches other programs' titles: no control character (a
    // terminal escape, a bell) and no bidirectional control that could
    // reverse or disguise the title gets there; the ticker text itself keeps
    // them.
    void controlAndBidiCharactersStayOutOfTitles_data() {
        QTest::addColumn<QString>("tickerText");
        QTest::addColumn<QString>("title");
        QTest::newRow("escape and bell") << QStringLiteral(
                                                "xa\x1b]0;evil\x07"
                                                "b")
                                         << "a]0;evilbx";
        QTest::newRow("DEL and C1") << QStringLiteral("xa\x7f\u0085\u009bb") << "abx";
        QTest::newRow("tab is a blank") << QStringLiteral("xa\tb") << "a bx";
        QTest::newRow("right-to-left override")
            << QStringLiteral("xgood\u202Egpj.exe") << "goodgpj.exex";
        QTest::newRow("embeddings and pop")
            << QStringLiteral("x\u202Aa\u202Bb\u202C\u202Dc") << "abcx";
        QTest::newRow("isolates") << QStringLiteral("x\u2066a\u2067b\u2068c\u2069") << "abcx";
        QTest::newRow("marks") << QStringLiteral("x\u200Ea\u200Fb\u061Cc") << "abcx";
        QTest::newRow("other characters pass")
            << QStringLiteral("x\u00A0\u00E9\u200B\u3042\U0001F600")
            << QStringLiteral("\u00A0\u00E9\u200B\u3042\U0001F600x");
    }
    void controlAndBidiCharactersStayOutOfTitles() {
        QFETCH(QString, tickerText);
        QFETCH(QString, title);
        Desktop d(tickerText);
        d.Tick();
        QCOMPARE(d.titles.writes, Writes(kEditor, {title}));
        QCOMPARE(d.state.TickerText(), tickerText.mid(1) + tickerText.left(1));
    }

    // Characters dropped from the title do not make the ticker's own writing
    // look like a new title of the window, however many there are.
    void droppedCharactersAreNotTakenForANewTitle() {
        Desktop d(QString(30, QChar(0x202E)) + QStringLiteral("新着情報があります"));
        d.Tick(5);
        QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Editor"));
        d.titles.foreground = kMail;
        d.Tick();
        QCOMPARE(d.titles.TitleOf(kEditor), QStringLiteral("Editor"));
    }

    // The blanks the ticker writes for line ends do not make its own text
    // look like a new title of the window.
    void writtenLineEndsAreNotTakenForANewTitle() {
        Desktop d(QStringLiteral(" 新着\r\n 続報\r\n"));
        d.Tick(8);
        QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Editor"));
        QCOMPARE(d.titles.writes.size(), 8);
        d.titles.foreground = kMail;
        d.Tick();
        QCOMPARE(d.titles.TitleOf(kEditor), QStringLiteral("Editor"));
    }

    void rotationKeepsCharactersWhole_data() {
        QTest::addColumn<QString>("tickerText");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("one character") << "X" << QStringList{"X", "X", "X"};
        QTest::newRow("one character outside the BMP")
            << QStringLiteral("😀") << QStringList{QStringLiteral("😀"), QStringLiteral("😀")};
        QTest::newRow("surrogate pair first")
            << QStringLiteral("😀ab")
            << QStringList{QStringLiteral("ab😀"), QStringLiteral("b😀a"), QStringLiteral("😀ab")};
        QTest::newRow("Japanese") << QStringLiteral("新着あり")
                                  << QStringList{QStringLiteral("着あり新"),
                                                 QStringLiteral("あり新着")};
    }
    void rotationKeepsCharactersWhole() {
        QFETCH(QString, tickerText);
        QFETCH(QStringList, written);
        Desktop d(tickerText);
        d.Tick(int(written.size()));
        QCOMPARE(d.titles.writes, Writes(kEditor, written));
    }

    // A whole page of new text rotates whole, but only its first 512
    // characters become the title; a pair at the edge is not split.
    void titleShowsTheFirst512Characters() {
        const QString text = QString(511, 'a') + QStringLiteral("😀") + QString(2000, 'b') + "c";
        Desktop d(text);
        d.Tick();
        const QString rotated = text.mid(1) + "a";
        QCOMPARE(d.state.TickerText(), rotated);
        QCOMPARE(d.titles.TitleOf(kEditor), QString(510, 'a') + QStringLiteral("😀b"));
        d.Tick();
        QCOMPARE(d.titles.TitleOf(kEditor), QString(509, 'a') + QStringLiteral("😀bb"));
        Desktop shortText(QString(512, 'x') + "y");
        shortText.Tick();
        QCOMPARE(shortText.titles.TitleOf(kEditor), QString(511, 'x') + "y");
    }

    void stopTickerWhileItRuns_data() {
        QTest::addColumn<QString>("tickerText");
        QTest::newRow("scrolling new text") << "abcdef";
        QTest::newRow("after a first read, nothing to show") << QString();
    }
    void stopTickerWhileItRuns() {
        QFETCH(QString, tickerText);
        Desktop d(tickerText);
        d.Tick(2);
        d.state.SetPollTimerEnabled(false);
        d.titles.foreground = kMainWindow;  // the stop button was clicked
        StopTicker(d.state, d.titles);
        QVERIFY(d.state.PollTimerEnabled());
        QVERIFY(!d.state.TickerTimerEnabled());
        QCOMPARE(d.state.StatusText(), StatusTexts::TickerStopped);
        QCOMPARE(d.titles.TitleOf(kEditor), QStringLiteral("Editor"));
        // Only a window that shows the ticker text gets its title back.
        if (tickerText.isEmpty())
            QVERIFY(d.titles.writes.isEmpty());
        else
            QCOMPARE(d.titles.writes.last(), (TitleWrite{kEditor, "Editor"}));
        QCOMPARE(d.state.RememberedWindow(), kMainWindow);
        QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Pipopa"));
        QCOMPARE(d.state.TickerText().isEmpty(), tickerText.isEmpty());  // not cleared
    }

    void stopTickerWhenItIsOff() {
        Desktop d;
        d.Tick();
        d.state.SetTickerTimerEnabled(false);
        d.state.SetPollTimerEnabled(false);
        d.titles.foreground = kMainWindow;
        const QList<TitleWrite> writesBefore = d.titles.writes;
        StopTicker(d.state, d.titles);
        QCOMPARE(d.state.StatusText(), StatusTexts::StopWithoutTicker);
        QVERIFY(!d.state.PollTimerEnabled());
        QVERIFY(!d.state.TickerTimerEnabled());
        QCOMPARE(d.titles.writes, writesBefore);
        QCOMPARE(d.state.RememberedWindow(), kEditor);
        QCOMPARE(d.state.RememberedTitle(), QStringLiteral("Editor"));
        QCOMPARE(d.state.TickerText(), QStringLiteral("bcdefa"));
    }
};

QTEST_GUILESS_MAIN(TickerTest)
#include "test_ticker.moc"
