#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/FileAccess.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "core/UpdateStore.h"
#include "fetch/PageCheckWork.h"
#include "testing/FileFixtures.h"

using hx::PageCheckFindings;
using hx::PageCheckJob;
using hx::PageOutcome;
using hx::UpdateStep;
using hx::testing::FileSizeLimit;
using hx::testing::ReadFileBytes;
using hx::testing::WriteFileBytes;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(UpdateStep)
Q_DECLARE_METATYPE(PageOutcome)

namespace {

const hx::CalendarDate kToday{2024, 5, 24};
const QString kAddress = QStringLiteral("http://127.0.0.1/news");
// Normalised: ";TopNews;Hello.world;" and the same with ";Goal!" before the
// last ";".
const QString kPage = QStringLiteral("<title>TopNews</title><p>Hello, world</p>");
const QString kPageWithGoal = kPage + QStringLiteral("<p>Goal!</p>");
const std::string kWithGoal = ";TopNews;Hello.world;Goal!;";

int CountRecords(const std::string& log) {
    int records = 0;
    for (std::size_t at = log.find("指定先URL"); at != std::string::npos;
         at = log.find("指定先URL", at + 1))
        ++records;
    return records;
}

// The program folder and what the runs of one watch keep between them.
struct Watch {
    QTemporaryDir dir;
    fs::path appDir{dir.path().toStdString()};
    std::shared_ptr<hx::PageCheckMemory> memory = std::make_shared<hx::PageCheckMemory>();
    hx::CalendarDate today = kToday;
    std::function<std::string(std::string_view)> keyFor;

    PageCheckFindings Read(const QString& page, hx::UpdateStepHook afterStep = {}) {
        return hx::WorkOnPage(PageCheckJob{
            page, {}, appDir, kAddress, today, false, {}, memory, std::move(afterStep), keyFor});
    }
    std::string Log() const { return ReadFileBytes(hx::UpdateLogPath(appDir, kToday)); }
    std::string Snapshot() const { return ReadFileBytes(hx::SnapshotPath(appDir, "TopNews")); }
    // Files of ours that a run left behind: temporary files and journals.
    int Leftovers() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(appDir))
            count += hx::IsTemporaryFileName(entry.path().filename().string());
        return count;
    }
    // As the program starts: a run that ended half-way is settled, then the
    // temporary files are removed.
    void Restart() {
        memory = std::make_shared<hx::PageCheckMemory>();
        hx::FinishPendingUpdate(appDir);
        hx::RemoveStaleTemporaryFiles(appDir);
    }
};

}  // namespace

class TestPageCheckStore : public QObject {
    Q_OBJECT

  private slots:
    // The process is killed right after each write of an update, then the
    // program starts again and reads the same page: the news is in the log
    // exactly once and the snapshot holds the new text. Killed before the
    // record is on the disk, the news is found again and logged then (and
    // announced then: it had not been); after, it is not found again.
    void killedAfterAnyStepLogsTheNewsOnce_data() {
        QTest::addColumn<UpdateStep>("killedAfter");
        QTest::addColumn<PageOutcome>("nextRead");
        QTest::newRow("snapshot prepared") << UpdateStep::SnapshotPrepared << PageOutcome::Updates;
        QTest::newRow("journal written") << UpdateStep::JournalWritten << PageOutcome::Updates;
        QTest::newRow("record appended") << UpdateStep::RecordAppended << PageOutcome::NoUpdates;
        QTest::newRow("snapshot replaced")
            << UpdateStep::SnapshotReplaced << PageOutcome::NoUpdates;
        QTest::newRow("journal removed") << UpdateStep::JournalRemoved << PageOutcome::NoUpdates;
    }
    void killedAfterAnyStepLogsTheNewsOnce() {
        QFETCH(UpdateStep, killedAfter);
        QFETCH(PageOutcome, nextRead);
        Watch watch;
        QCOMPARE(watch.Read(kPage).outcome, PageOutcome::FirstRead);

        const pid_t child = ::fork();
        if (child == 0) {
            watch.Read(kPageWithGoal, [killedAfter](UpdateStep step) {
                if (step == killedAfter) ::raise(SIGKILL);
            });
            ::_exit(3);  // the step never came
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "not killed at the step");

        watch.Restart();
        QCOMPARE(watch.Leftovers(), 0);
        const PageCheckFindings again = watch.Read(kPageWithGoal);
        QCOMPARE(again.outcome, nextRead);
        QCOMPARE(watch.Read(kPageWithGoal).outcome, PageOutcome::NoUpdates);
        QCOMPARE(CountRecords(watch.Log()), 1);
        QCOMPARE(watch.Log(), hx::FormatUpdateRecord(kAddress.toStdString(), " Goal!\r\n", kToday));
        QCOMPARE(watch.Snapshot(), kWithGoal + "\r\n");
        QCOMPARE(watch.Leftovers(), 0);
    }

    // A run that ends normally leaves nothing to settle, and the record is
    // written with its line ends whole.
    void anUpdateLeavesNoJournal() {
        Watch watch;
        watch.Read(kPage);
        QList<UpdateStep> steps;
        const PageCheckFindings found =
            watch.Read(kPageWithGoal, [&steps](UpdateStep step) { steps.append(step); });
        QCOMPARE(found.outcome, PageOutcome::Updates);
        QVERIFY(found.logged.ok);
        QVERIFY(found.saved && found.saved->ok);
        QCOMPARE(steps, (QList<UpdateStep>{UpdateStep::SnapshotPrepared, UpdateStep::JournalWritten,
                                           UpdateStep::RecordAppended, UpdateStep::SnapshotReplaced,
                                           UpdateStep::JournalRemoved}));
        QCOMPARE(watch.Leftovers(), 0);
    }

    // The disk is full for the new snapshot but not for the record: the news
    // is logged once and the failure told once; later reads of the same page
    // find nothing new, and the snapshot is saved once there is room.
    void snapshotThatDoesNotFitIsKeptAndTriedAgain() {
        Watch watch;
        std::string longParagraph(6000, 'x');
        const QString page = kPage + QStringLiteral("<p>%1</p>").arg(longParagraph.c_str());
        const QString pageWithGoal = page + QStringLiteral("<p>Goal!</p>");
        QCOMPARE(watch.Read(page).outcome, PageOutcome::FirstRead);
        const std::string stored = watch.Snapshot();

        QList<PageCheckFindings> reads;
        {
            const FileSizeLimit limit(4096);  // the record fits, the snapshot does not
            QVERIFY(limit.Active());
            for (int i = 0; i < 3; ++i) reads.append(watch.Read(pageWithGoal));
        }
        QCOMPARE(reads[0].outcome, PageOutcome::Updates);
        QVERIFY(reads[0].logged.ok);
        QVERIFY(reads[0].saved && !reads[0].saved->ok);
        QVERIFY(reads[0].saveFailureIsNew);
        QVERIFY2(reads[0].saved->failure.path == hx::SnapshotPath(watch.appDir, "TopNews"),
                 hx::testing::Why(*reads[0].saved).c_str());
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(reads[i].outcome, PageOutcome::NoUpdates);
            QVERIFY(reads[i].saved && !reads[i].saved->ok);
            QVERIFY(!reads[i].saveFailureIsNew);
            // The same body, but its text waits to be saved: compared again.
            QVERIFY(!reads[i].sameAsLastCheck);
        }
        QCOMPARE(CountRecords(watch.Log()), 1);
        QCOMPARE(watch.Snapshot(), stored);
        QCOMPARE(watch.Leftovers(), 0);

        const PageCheckFindings roomAgain = watch.Read(pageWithGoal);
        QCOMPARE(roomAgain.outcome, PageOutcome::NoUpdates);
        QVERIFY(roomAgain.saved && roomAgain.saved->ok);
        QCOMPARE(CountRecords(watch.Log()), 1);
        QVERIFY(watch.Snapshot().ends_with(";Goal!;\r\n"));
        QVERIFY(watch.memory->unsavedSnapshots.empty());
        QVERIFY(watch.Read(pageWithGoal).sameAsLastCheck);
    }

    // The log does not fit: nothing is stored, the failure is told once,
    // and the same news is logged once the log can be written.
    void recordThatDoesNotFitIsTriedAgain() {
        Watch watch;
        watch.Read(kPage);
        WriteFileBytes(hx::UpdateLogPath(watch.appDir, kToday), std::string(5000, '=') + "\r\n");
        QList<PageCheckFindings> reads;
        {
            const FileSizeLimit limit(4096);
            QVERIFY(limit.Active());
            for (int i = 0; i < 2; ++i) reads.append(watch.Read(kPageWithGoal));
        }
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(reads[i].outcome, PageOutcome::Updates);
            QVERIFY(!reads[i].logged.ok);
            QVERIFY(!reads[i].saved);
            QCOMPARE(reads[i].logFailureIsNew, i == 0);
        }
        QCOMPARE(watch.Snapshot(), std::string(";TopNews;Hello.world;\r\n"));
        QCOMPARE(watch.Leftovers(), 0);

        QCOMPARE(watch.Read(kPageWithGoal).outcome, PageOutcome::Updates);
        QCOMPARE(watch.Read(kPageWithGoal).outcome, PageOutcome::NoUpdates);
        QCOMPARE(CountRecords(watch.Log()), 1);
        QCOMPARE(watch.Snapshot(), kWithGoal + "\r\n");
    }

    // A body read again byte for byte is no news without a comparison, after
    // a first read, an update and a read without news alike; the window
    // gets the same text and title as from a comparison, and nothing is
    // written.
    void sameBodyAgainIsNoNewsWithoutComparing() {
        Watch watch;
        QList<PageOutcome> outcomes;
        QList<bool> known;
        QString comparedText;
        for (const QString& page : {kPage, kPage, kPageWithGoal, kPageWithGoal, kPage, kPage}) {
            const PageCheckFindings found = watch.Read(page);
            outcomes.append(found.outcome);
            known.append(found.sameAsLastCheck);
            if (page == kPage && !found.sameAsLastCheck) comparedText = found.pageText;
            if (found.sameAsLastCheck) {
                QCOMPARE(found.title, QStringLiteral("TopNews"));
                QVERIFY(!found.saved);
                if (page == kPage) QCOMPARE(found.pageText, comparedText);
            }
        }
        QCOMPARE(outcomes, (QList<PageOutcome>{PageOutcome::FirstRead, PageOutcome::NoUpdates,
                                               PageOutcome::Updates, PageOutcome::NoUpdates,
                                               PageOutcome::NoUpdates, PageOutcome::NoUpdates}));
        QCOMPARE(known, (QList<bool>{false, true, false, true, false, true}));
        QCOMPARE(CountRecords(watch.Log()), 1);
        QCOMPARE(watch.Snapshot(), kWithGoal + "\r\n");
        QCOMPARE(watch.Leftovers(), 0);
    }

    // What happens between two reads of the same body decides whether the
    // second is compared: any change to the snapshot file, its key, the day
    // or the address's place in the list.
    void sameBodyIsComparedAgainAfterAChange_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<PageOutcome>("outcome");
        QTest::addColumn<bool>("known");
        QTest::newRow("nothing") << "nothing" << PageOutcome::NoUpdates << true;
        QTest::newRow("another address left the list")
            << "other left" << PageOutcome::NoUpdates << true;
        QTest::newRow("snapshot edited in place") << "edited" << PageOutcome::Updates << false;
        QTest::newRow("snapshot replaced, same size")
            << "replaced" << PageOutcome::Updates << false;
        QTest::newRow("snapshot removed") << "removed" << PageOutcome::FirstRead << false;
        QTest::newRow("next day") << "next day" << PageOutcome::NoUpdates << false;
        QTest::newRow("snapshot kept under another key")
            << "other key" << PageOutcome::FirstRead << false;
        QTest::newRow("address left the list") << "left" << PageOutcome::NoUpdates << false;
    }
    void sameBodyIsComparedAgainAfterAChange() {
        QFETCH(QString, change);
        QFETCH(PageOutcome, outcome);
        QFETCH(bool, known);
        Watch watch;
        QCOMPARE(watch.Read(kPageWithGoal).outcome, PageOutcome::FirstRead);
        const fs::path snapshot = hx::SnapshotPath(watch.appDir, "TopNews");
        if (change == "edited") {
            WriteFileBytes(snapshot, ";TopNews;Hello.world;\r\n");
        } else if (change == "replaced") {
            WriteFileBytes(watch.appDir / "edited", ";TopNews;Hello.world;Gaol!;\r\n");
            fs::rename(watch.appDir / "edited", snapshot);
        } else if (change == "removed") {
            fs::remove(snapshot);
        } else if (change == "next day") {
            watch.today.day += 1;
        } else if (change == "other key") {
            watch.keyFor = [](std::string_view key) { return std::string(key) + "~2"; };
        } else if (change == "left" || change == "other left") {
            const QString listed = change == "left" ? QStringLiteral("http://127.0.0.1/other")
                                                    : QStringLiteral(" ") + kAddress;
            hx::ForgetCheckedReadsBut(*watch.memory, {listed});
        }
        const PageCheckFindings again = watch.Read(kPageWithGoal);
        QCOMPARE(again.outcome, outcome);
        QCOMPARE(again.sameAsLastCheck, known);
        if (outcome == PageOutcome::Updates) QCOMPARE(again.changeText, std::string(" Goal!\r\n"));
    }

    // Neither the log nor the notification names a password given in the
    // address; the user name stays.
    void passwordStaysOutOfTheLogAndTheNotification() {
        Watch watch;
        watch.Read(kPage);
        PageCheckJob job{kPageWithGoal,
                         {},
                         watch.appDir,
                         QStringLiteral("https://reader:s3cret@127.0.0.1/news"),
                         kToday,
                         true,
                         {},
                         watch.memory,
                         {}};
        const PageCheckFindings found = hx::WorkOnPage(std::move(job));
        QCOMPARE(found.outcome, PageOutcome::Updates);
        QVERIFY2(
            watch.Log().find("指定先URLhttps://reader@127.0.0.1/news\r\n") != std::string::npos,
            watch.Log().c_str());
        QVERIFY(watch.Log().find("s3cret") == std::string::npos);
        QVERIFY(found.notificationBody.startsWith(QStringLiteral("https://reader@127.0.0.1/news")));
        QVERIFY(!found.notificationBody.contains(QStringLiteral("s3cret")));
    }
};

QTEST_GUILESS_MAIN(TestPageCheckStore)
#include "test_page_check_store.moc"
