#include <QTest>

#include "FetchFixture.h"
#include "fetch/PollTimer.h"
#include "state/StatusTexts.h"

using hx::CheckInterval;
using hx::MinuteTick;
using hx::testing::FetchFixture;
using hx::testing::TitleWrite;
namespace StatusTexts = hx::StatusTexts;

namespace {

// The interval box wired as the main window wires it: every change of the
// text, typed or written by code, runs the check.
void WireIntervalCheck(FetchFixture& f) {
    QObject::connect(&f.state, &hx::WatchState::IntervalTextChanged,
                     [&f](const QString&) { CheckInterval(f.ctx); });
}

int FetchesStarted(const FetchFixture& f) { return f.transfer.calls.count("StartRequest"); }

// Ticks the poll timer until a fetch starts; the number of that tick, or 0
// when none started within `limit` ticks.
int TicksUntilFetch(FetchFixture& f, int limit = 40) {
    const int before = FetchesStarted(f);
    for (int tick = 1; tick <= limit; ++tick) {
        MinuteTick(f.ctx);
        if (FetchesStarted(f) > before) return tick;
    }
    return 0;
}

// What the end of a page check run does to the fetch: idle status, poll on.
void EndRun(FetchFixture& f) {
    f.transfer.stillExecuting = false;
    f.state.SetStatusText(StatusTexts::NoUpdates);
    f.state.SetPollTimerEnabled(true);
}

}  // namespace

class TestPollTimer : public QObject {
    Q_OBJECT

  private slots:
    void tickCountsAndPolls_data() {
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("polls");
        QTest::newRow("first count") << "0"
                                     << ""
                                     << " 1" << false;
        QTest::newRow("from -1") << "-1"
                                 << "5"
                                 << " 0" << false;
        QTest::newRow("negative") << "-3"
                                  << "5"
                                  << "-2" << false;
        QTest::newRow("blanks and words") << " 1 2 min"
                                          << "20"
                                          << " 13" << false;
        QTest::newRow("not a number") << "abc"
                                      << ""
                                      << " 1" << false;
        QTest::newRow("reaches the interval") << "4"
                                              << "5"
                                              << "0" << true;
        QTest::newRow("interval with words") << "4"
                                             << "5分"
                                             << "0" << true;
        QTest::newRow("past the interval") << "9"
                                           << "5"
                                           << "0" << true;
        QTest::newRow("fraction, below") << "1"
                                         << "2.5"
                                         << " 2" << false;
        QTest::newRow("fraction, reached") << "2"
                                           << "2.5"
                                           << "0" << true;
        QTest::newRow("invalid interval counts on") << "4"
                                                    << "0.5"
                                                    << " 5" << false;
        // The 16-bit count stays at its end instead of wrapping around.
        QTest::newRow("reaches the top") << "32766"
                                         << ""
                                         << " 32767" << false;
        QTest::newRow("stays at the top") << "32767"
                                          << ""
                                          << " 32767" << false;
        QTest::newRow("above the top") << "99999"
                                       << ""
                                       << " 32767" << false;
        QTest::newRow("below the bottom") << "-99999"
                                          << ""
                                          << "-32768" << false;
        QTest::newRow("huge interval, top count") << "32767"
                                                  << "40000"
                                                  << " 32767" << false;
    }
    void tickCountsAndPolls() {
        QFETCH(QString, counter);
        QFETCH(QString, interval);
        QFETCH(QString, after);
        QFETCH(bool, polls);
        FetchFixture f;
        f.state.SetMinuteCounter(counter);
        f.state.SetIntervalText(interval);  // not wired: no check here

        MinuteTick(f.ctx);

        QCOMPARE(f.state.MinuteCounter(), after);
        QCOMPARE(FetchesStarted(f), polls ? 1 : 0);
    }

    void pollRhythm() {
        FetchFixture f;
        WireIntervalCheck(f);

        // Start-up: the setting goes into the box, then the count to "-1";
        // the first poll comes on the (N+1)-th tick.
        f.state.SetIntervalText("5");
        f.state.SetMinuteCounter("-1");
        QCOMPARE(TicksUntilFetch(f), 6);
        QCOMPARE(f.state.MinuteCounter(), QStringLiteral("0"));
        QVERIFY(!f.state.PollTimerEnabled());

        // After a poll, the N-th tick after the run polls again.
        EndRun(f);
        QCOMPARE(TicksUntilFetch(f), 5);

        // After a valid change, the tick at which the count first reaches N.
        EndRun(f);
        f.state.SetIntervalText("2.5");
        QCOMPARE(f.state.MinuteCounter(), QStringLiteral(" 0"));
        QCOMPARE(TicksUntilFetch(f), 3);

        EndRun(f);
        f.state.SetIntervalText("1");
        QCOMPARE(TicksUntilFetch(f), 1);
    }

    // A refused fetch still resets the count: the next try comes a whole
    // interval later, not at the next tick.
    void refusedFetchWaitsAWholeInterval() {
        FetchFixture f;
        f.state.SetIntervalText("2");
        f.state.SetMinuteCounter("1");
        f.state.SetStatusText(StatusTexts::FetchStarted);

        MinuteTick(f.ctx);
        QCOMPARE(f.state.MinuteCounter(), QStringLiteral("0"));
        QCOMPARE(FetchesStarted(f), 0);

        f.state.SetStatusText(StatusTexts::TickerStopped);
        MinuteTick(f.ctx);
        QCOMPARE(f.state.MinuteCounter(), QStringLiteral(" 1"));
        QCOMPARE(FetchesStarted(f), 0);
        MinuteTick(f.ctx);
        QCOMPARE(FetchesStarted(f), 1);
    }

    // Typing "10" checks "1" and then "10"; deleting both gives "1" again and
    // then the empty box, which is refused with the message box.
    void typingAndDeletingAnInterval() {
        FetchFixture f;
        WireIntervalCheck(f);
        f.titles.titles = {{3, "hx_pagebot"}};
        f.titles.foreground = 3;
        QStringList counters;
        QObject::connect(&f.state, &hx::WatchState::MinuteCounterChanged,
                         [&counters](const QString& text) { counters.append(text); });

        f.state.SetIntervalText("1");
        f.state.SetIntervalText("10");
        QCOMPARE(counters, (QStringList{"-1", " 0", "-1", " 0"}));
        QCOMPARE(f.state.StatusText(), StatusTexts::IntervalChanged);
        QVERIFY(f.messages.messages.isEmpty());
        QCOMPARE(FetchesStarted(f), 0);

        counters.clear();
        f.state.SetIntervalText("1");
        f.state.SetMinuteCounter("7");
        counters.clear();
        f.state.SetPollTimerEnabled(false);
        f.state.SetIntervalText("");
        QCOMPARE(f.messages.messages, QStringList{hx::MessageTexts::InvalidInterval});
        QCOMPARE(f.state.RememberedWindow(), 3u);  // re-targeted after the box
        QCOMPARE(f.state.RememberedTitle(), QStringLiteral("hx_pagebot"));
        QVERIFY(counters.isEmpty());
        QCOMPARE(f.state.MinuteCounter(), QStringLiteral("7"));
        QVERIFY(!f.state.PollTimerEnabled());
        QCOMPARE(FetchesStarted(f), 0);
    }

    void checksTheInterval_data() {
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("valid");
        QTest::newRow("5") << "5" << true;
        QTest::newRow("blanks around") << " 5 " << true;
        QTest::newRow("with a unit") << "5分" << true;
        QTest::newRow("one") << "1" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-3" << false;
        QTest::newRow("half") << "0.5" << false;
        QTest::newRow("words") << "abc" << false;
    }
    void checksTheInterval() {
        QFETCH(QString, interval);
        QFETCH(bool, valid);
        FetchFixture f;
        f.state.SetIntervalText("7");  // before the wiring: unchecked
        WireIntervalCheck(f);
        f.titles.titles = {{3, "hx_pagebot"}};
        f.titles.ShowWrittenTitle(5, "Own", "ticker text");
        f.titles.foreground = 3;
        f.state.SetRememberedWindow(5);
        f.state.SetRememberedTitle("Own");
        f.state.SetMinuteCounter("4");

        f.state.SetIntervalText(interval);

        if (valid) {
            QCOMPARE(f.state.MinuteCounter(), QStringLiteral(" 0"));
            QCOMPARE(f.state.StatusText(), StatusTexts::IntervalChanged);
            QVERIFY(f.messages.messages.isEmpty());
            QVERIFY(f.titles.writes.isEmpty());
        } else {
            QCOMPARE(f.messages.messages, QStringList{hx::MessageTexts::InvalidInterval});
            QCOMPARE(f.titles.writes, (QList<TitleWrite>{{5, "Own"}}));
            QCOMPARE(f.state.RememberedWindow(), 3u);
            QCOMPARE(f.state.MinuteCounter(), QStringLiteral("4"));
            QCOMPARE(f.state.StatusText(), StatusTexts::Idle);
        }
    }

    // A valid entry during a fetch replaces the busy text; the next
    // StartFetch then cancels that fetch instead of being refused.
    void validIntervalDuringAFetch() {
        FetchFixture f;
        WireIntervalCheck(f);
        f.state.SetStatusText(StatusTexts::FetchStarted);
        f.transfer.stillExecuting = true;

        f.state.SetIntervalText("3");
        QCOMPARE(f.state.StatusText(), StatusTexts::IntervalChanged);

        f.state.SetMinuteCounter("2");
        MinuteTick(f.ctx);
        QCOMPARE(f.transfer.calls, QStringList{"Cancel"});
        QCOMPARE(f.state.StatusText(), StatusTexts::RunningTransferCancelled);
    }
};

QTEST_GUILESS_MAIN(TestPollTimer)
#include "test_poll_timer.moc"
