#include <QCoreApplication>
#include <QList>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>

#include "FetchFixture.h"
#include "core/FileAccess.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "core/UpdateStore.h"
#include "fetch/CheckTurns.h"
#include "fetch/PageCheckRuns.h"
#include "fetch/PageCheckWork.h"
#include "fetch/PoolTask.h"
#include "fetch/WriteGate.h"
#include "testing/FileFixtures.h"

using hx::PageCheckFindings;
using hx::PageCheckJob;
using hx::PageOutcome;
using hx::UpdateStep;
using hx::WriteGate;
using hx::testing::FetchFixture;
using hx::testing::ReadFileBytes;
using hx::testing::WriteFileBytes;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const hx::CalendarDate kToday{2024, 5, 24};
const QString kAddress = QStringLiteral("http://127.0.0.1/news");
// Normalised: ";TopNews;Hello.world;", then with ";Goal!" before the last ";".
const std::string kStored = ";TopNews;Hello.world;";
const QString kStoredPage = QStringLiteral("<title>TopNews</title><p>Hello, world</p>");
const QString kPageWithGoal =
    QStringLiteral("<title>TopNews</title><p>Hello, world</p><p>Goal!</p>");
const std::string kWithGoal = ";TopNews;Hello.world;Goal!;";
const std::string kChange = " Goal!\r\n";

PageCheckJob JobFor(const fs::path& appDir, const QString& page, hx::UpdateStepHook afterStep,
                    const QString& address = kAddress) {
    return {page, {}, appDir, address, kToday, false, {}, {}, std::move(afterStep)};
}

// A run's news stored whole: the record logged once, the snapshot replaced,
// no journal or temporary file left, no other file.
void ExpectNewsStoredWhole(const fs::path& appDir) {
    QCOMPARE(ReadFileBytes(hx::UpdateLogPath(appDir, kToday)),
             hx::FormatUpdateRecord(kAddress.toStdString(), kChange, kToday));
    QCOMPARE(ReadFileBytes(hx::SnapshotPath(appDir, "TopNews")), kWithGoal + "\r\n");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(appDir)) {
        QVERIFY2(!hx::IsTemporaryFileName(entry.path().filename().string()), entry.path().c_str());
        ++files;
    }
    QCOMPARE(files, 2);
}

// Holds a write of the run's news after its first step until let go; the
// test lets it go at the latest when it ends, failed or not, so that the
// owner's end, which waits for the work, is not kept waiting.
struct HeldWrite {
    std::binary_semaphore entered{0};
    std::latch mayGoOn{1};
    std::atomic<bool> letGo = false;

    hx::UpdateStepHook Hook() {
        return [this](UpdateStep step) {
            if (step != UpdateStep::SnapshotPrepared) return;
            entered.release();
            mayGoOn.wait();
        };
    }
    // False when the write was not reached in time.
    bool Entered() { return entered.try_acquire_for(60s); }
    void LetGo() {
        if (!letGo.exchange(true)) mayGoOn.count_down();
    }
    auto LetGoAtTheEnd() {
        return qScopeGuard([this] { LetGo(); });
    }
};

}  // namespace

class PageCheckRunsTest : public QObject {
    Q_OBJECT

  private slots:
    // The work runs on a pool thread; what it returns is moved to the
    // receiver's thread, from its event loop, never from inside the call.
    void resultComesBackOnTheReceiversThread() {
        QThreadPool pool;
        QObject receiver;
        QThread* workedOn = nullptr;
        QThread* deliveredOn = nullptr;
        std::string result;
        hx::RunOnPool(
            pool, receiver,
            [&workedOn] {
                workedOn = QThread::currentThread();
                return std::string(1000, 'r');
            },
            [&](std::string text) {
                deliveredOn = QThread::currentThread();
                result = std::move(text);
            });
        QVERIFY(deliveredOn == nullptr);
        QVERIFY(QTest::qWaitFor([&] { return deliveredOn != nullptr; }, 60000));
        QVERIFY(workedOn != nullptr);
        QVERIFY(workedOn != QThread::currentThread());
        QCOMPARE(deliveredOn, QThread::currentThread());
        QCOMPARE(result, std::string(1000, 'r'));
    }

    // A receiver that goes while the work runs, or while its result waits in
    // the queue, gets nothing, and nothing reaches into it (AddressSanitizer
    // would tell); a receiver that stays gets its result from the same turn
    // of the event loop.
    void resultForAGoneReceiverIsDropped_data() {
        QTest::addColumn<bool>("goneWhileWorking");
        QTest::newRow("gone while the work runs") << true;
        QTest::newRow("gone while the result is queued") << false;
    }
    void resultForAGoneReceiverIsDropped() {
        QFETCH(bool, goneWhileWorking);
        QThreadPool pool;
        auto gone = std::make_unique<QObject>();
        QObject stays;
        auto mayFinish = std::make_shared<std::latch>(1);
        QStringList delivered;
        hx::RunOnPool(
            pool, *gone,
            [mayFinish] {
                mayFinish->wait();
                return QStringLiteral("to the gone one");
            },
            [&delivered](QString text) { delivered.append(text); });
        hx::RunOnPool(
            pool, stays, [] { return QStringLiteral("to the one that stays"); },
            [&delivered](QString text) { delivered.append(text); });
        if (goneWhileWorking) gone.reset();
        mayFinish->count_down();
        pool.waitForDone();  // both results are queued now, none delivered
        QVERIFY(delivered.isEmpty());
        gone.reset();
        QCoreApplication::processEvents();
        QCOMPARE(delivered, QStringList{QStringLiteral("to the one that stays")});
    }

    // Closing the gate waits for writes in progress and for nothing else,
    // and within its limit; no write begins after it.
    void closingWaitsOnlyForAWriteInProgress() {
        WriteGate idle;
        QVERIFY(idle.Close(1h));  // a wait here would run into the test's time-out
        QVERIFY(idle.Closed());
        QVERIFY(!idle.BeginWrite());

        WriteGate writing;
        QVERIFY(writing.BeginWrite());
        std::atomic<bool> ended = false;
        std::thread writer([&] {
            std::this_thread::sleep_for(50ms);
            ended = true;
            writing.EndWrite();
        });
        QVERIFY(writing.Close(1h));
        QVERIFY(ended);
        writer.join();
        QVERIFY(!writing.BeginWrite());

        WriteGate stuck;
        QVERIFY(stuck.BeginWrite());
        QVERIFY(!stuck.Close(20ms));
        QVERIFY(!stuck.BeginWrite());
        stuck.EndWrite();
        QVERIFY(stuck.Close(0ms));
    }

    // The program ends while a run writes its news and another run waits for
    // the pool: the write is finished whole, waited for only up to the
    // limit, the waiting run writes nothing, and neither run's end reaches
    // the window.
    void abandonWaitsBoundedForTheWriteInProgress_data() {
        QTest::addColumn<bool>("endsInTime");
        QTest::newRow("the write ends within the limit") << true;
        QTest::newRow("the write outlasts the limit") << false;
    }
    void abandonWaitsBoundedForTheWriteInProgress() {
        QFETCH(bool, endsInTime);
        QTemporaryDir folder;
        const fs::path appDir(folder.path().toStdString());
        WriteFileBytes(hx::SnapshotPath(appDir, "TopNews"), kStored + "\r\n");
        HeldWrite held;
        int finished = 0;
        const auto count = [&finished](hx::FetchContext&, const PageCheckFindings&) { ++finished; };
        auto f = std::make_unique<FetchFixture>();
        const auto letGo = held.LetGoAtTheEnd();
        f->runs.Start(JobFor(appDir, kPageWithGoal, held.Hook()), count);
        f->runs.Start(JobFor(appDir, QStringLiteral("<title>Other</title><p>x</p>"), {}), count);
        QVERIFY(held.Entered());

        std::jthread letter;
        if (endsInTime) {
            letter = std::jthread([&held] {
                std::this_thread::sleep_for(50ms);
                held.LetGo();
            });
        }
        const bool noWriteLeft = f->runs.Abandon(endsInTime ? 1h : 20ms);
        QCOMPARE(noWriteLeft, endsInTime);
        QCOMPARE(bool(held.letGo), endsInTime);
        if (endsInTime) {
            letter.join();
            ExpectNewsStoredWhole(appDir);
        } else {
            held.LetGo();
        }
        QTest::qWait(100);  // time for the findings to come back, were a tail kept
        QCOMPARE(finished, 0);
        f.reset();  // waits for the work in progress
        ExpectNewsStoredWhole(appDir);
        QVERIFY(!fs::exists(hx::SnapshotPath(appDir, "Other")));
    }

    // Runs started together work one after the other: the second compares
    // with what the first stored, so the news is logged once, and the runs
    // end in the order they were started.
    void runsWorkOneAfterTheOther() {
        HeldWrite held;
        std::atomic<bool> secondWrote = false;
        QList<PageOutcome> ended;
        FetchFixture f;
        const auto letGo = held.LetGoAtTheEnd();
        WriteFileBytes(hx::SnapshotPath(f.AppDir(), "TopNews"), kStored + "\r\n");
        const auto record = [&ended](hx::FetchContext&, const PageCheckFindings& found) {
            ended.append(found.outcome);
        };
        f.runs.Start(JobFor(f.AppDir(), kPageWithGoal, held.Hook()), record);
        f.runs.Start(
            JobFor(f.AppDir(), kPageWithGoal, [&secondWrote](UpdateStep) { secondWrote = true; }),
            record);
        QVERIFY(held.Entered());
        QTest::qWait(100);  // room for the second run, were it let in
        QVERIFY(ended.isEmpty());
        held.LetGo();

        QVERIFY(QTest::qWaitFor([&ended] { return ended.size() == 2; }, 60000));
        QCOMPARE(ended, (QList<PageOutcome>{PageOutcome::Updates, PageOutcome::NoUpdates}));
        QVERIFY(!secondWrote);
        ExpectNewsStoredWhole(f.AppDir());
    }

    // A turn waits for every earlier one, which pass in any order as their
    // last copies go (a run done, or dropped unstarted).
    void turnsWaitForEveryEarlierTurn() {
        const auto turns = std::make_shared<hx::CheckTurns>();
        auto first = std::make_optional(turns->Take());
        auto second = std::make_optional(turns->Take());
        const hx::CheckTurns::Turn third = turns->Take();
        std::atomic<bool> thirdWent = false;
        std::jthread waiter([&] {
            third.Wait();
            thirdWent = true;
        });
        second.reset();
        std::this_thread::sleep_for(50ms);
        QVERIFY(!thirdWent);
        auto copyOfFirst = std::make_optional(*first);
        first.reset();
        std::this_thread::sleep_for(50ms);
        QVERIFY(!thirdWent);
        copyOfFirst.reset();
        waiter.join();
        QVERIFY(thirdWent);
        hx::CheckTurns::Turn{}.Wait();  // an empty turn waits for nothing
    }

    // While one run writes its news, a body read again byte for byte is
    // known at once, but a changed page of another address waits to be
    // compared, and so does a body read again of the address being written:
    // after that run it is compared with what that run stored.
    void aBodyReadAgainDoesNotWaitForAnotherPagesWrite() {
        const QString other = QStringLiteral("http://127.0.0.2/other");
        const QString otherPage = QStringLiteral("<title>Other</title><p>x</p>");
        const QString changedPage = QStringLiteral("<title>Third</title><p>x</p><p>y</p>");
        const QString third = QStringLiteral("http://127.0.0.3/third");
        FetchFixture f;
        WriteFileBytes(hx::SnapshotPath(f.AppDir(), "TopNews"), kStored + "\r\n");
        WriteFileBytes(hx::SnapshotPath(f.AppDir(), "Third"), ";Third;x;\r\n");
        QList<QString> ended;
        const auto record = [&ended](const QString& name) {
            return [&ended, name](hx::FetchContext&, const PageCheckFindings& found) {
                ended.append(name + (found.sameAsLastCheck ? QStringLiteral(" known") : QString()));
            };
        };
        // Every page checked once, so each has its last checked read.
        for (const auto& [page, address] :
             {std::pair{kStoredPage, kAddress}, std::pair{otherPage, other}})
            f.runs.Start(JobFor(f.AppDir(), page, {}, address), record(QStringLiteral("first")));
        QVERIFY(QTest::qWaitFor([&ended] { return ended.size() == 2; }, 60000));
        ended.clear();

        HeldWrite held;
        const auto letGo = held.LetGoAtTheEnd();
        std::atomic<bool> thirdWrote = false;
        f.runs.Start(JobFor(f.AppDir(), kPageWithGoal, held.Hook()),
                     record(QStringLiteral("news")));
        QVERIFY(held.Entered());
        f.runs.Start(JobFor(f.AppDir(), kStoredPage, {}), record(QStringLiteral("same address")));
        f.runs.Start(
            JobFor(
                f.AppDir(), changedPage, [&thirdWrote](UpdateStep) { thirdWrote = true; }, third),
            record(QStringLiteral("third")));
        f.runs.Start(JobFor(f.AppDir(), otherPage, {}, other), record(QStringLiteral("other")));
        QVERIFY(QTest::qWaitFor([&ended] { return !ended.isEmpty(); }, 60000));
        QTest::qWait(100);  // room for the others, were they let in
        QCOMPARE(ended, QList<QString>{QStringLiteral("other known")});
        QVERIFY(!thirdWrote);
        held.LetGo();

        QVERIFY(QTest::qWaitFor([&ended] { return ended.size() == 4; }, 60000));
        QCOMPARE(ended, (QList<QString>{QStringLiteral("other known"), QStringLiteral("news"),
                                        QStringLiteral("same address"), QStringLiteral("third")}));
        QVERIFY(thirdWrote);
        QCOMPARE(ReadFileBytes(hx::SnapshotPath(f.AppDir(), "TopNews")), kWithGoal + "\r\n");
    }
};

QTEST_GUILESS_MAIN(PageCheckRunsTest)
#include "test_page_check_runs.moc"
