#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <utility>

#include "fetch/BackgroundJobs.h"

using hx::BackgroundJobs;

// Work runs on a pool thread; its result comes back through the event loop
// to the thread of the object that started it, moved, not shared.
class BackgroundJobsTest : public QObject {
    Q_OBJECT

  private slots:
    void resultComesBackOnTheOwnersThread() {
        BackgroundJobs jobs;
        QThread* workedOn = nullptr;
        QThread* doneOn = nullptr;
        std::string result;
        jobs.Run<std::string>(
            [&workedOn] {
                workedOn = QThread::currentThread();
                return std::string(1000, 'r');
            },
            [&](std::string text) {
                doneOn = QThread::currentThread();
                result = std::move(text);
            });
        QVERIFY(doneOn == nullptr);  // never from inside Run
        QVERIFY(QTest::qWaitFor([&] { return doneOn != nullptr; }, 60000));
        QVERIFY(workedOn != nullptr);
        QVERIFY(workedOn != QThread::currentThread());
        QCOMPARE(doneOn, QThread::currentThread());
        QCOMPARE(result, std::string(1000, 'r'));
        QCOMPARE(jobs.Running(), 0);
    }

    // Destroying the owner waits for work in progress to finish, and the
    // result it gives is dropped: `done` would reach into what is gone.
    void destroyingWaitsForTheWorkAndDropsItsResult() {
        // Shared with the work, so that it outlives this test even if the
        // owner failed to wait.
        struct Steps {
            std::latch started{1};
            std::latch mayFinish{1};
            std::atomic<bool> finished = false;
        };
        auto steps = std::make_shared<Steps>();
        auto jobs = std::make_unique<BackgroundJobs>();
        bool doneRan = false;
        jobs->Run<int>(
            [steps] {
                steps->started.count_down();
                steps->mayFinish.wait();
                QThread::msleep(50);  // still working while the owner goes
                steps->finished = true;
                return 1;
            },
            [&doneRan](int) { doneRan = true; });
        steps->started.wait();
        QCOMPARE(jobs->Running(), 1);
        steps->mayFinish.count_down();
        jobs.reset();
        QVERIFY(steps->finished);
        QCoreApplication::processEvents();
        QVERIFY(!doneRan);
    }

    // A result already posted when the owner goes is dropped as well.
    void aResultWaitingInTheQueueIsDropped() {
        auto jobs = std::make_unique<BackgroundJobs>();
        bool doneRan = false;
        jobs->Run<int>([] { return 1; }, [&doneRan](int) { doneRan = true; });
        // Waited for without turning the event loop: the result stays queued.
        while (jobs->Running() != 0) QThread::yieldCurrentThread();
        jobs.reset();
        QCoreApplication::processEvents();
        QVERIFY(!doneRan);
    }

    // The program is ending: work may look at the flag and stop early, and
    // no result reaches the owner's thread, not even one already queued.
    void abandonedWorkHandsNothingBack() {
        BackgroundJobs jobs;
        bool doneRan = false;
        jobs.Run<int>([] { return 1; }, [&doneRan](int) { doneRan = true; });
        while (jobs.Running() != 0) QThread::yieldCurrentThread();
        const auto abandoned = jobs.Abandoned();
        QVERIFY(!abandoned->load());
        jobs.Abandon();
        QVERIFY(abandoned->load());
        bool sawFlag = false;
        jobs.Run<int>([&sawFlag, abandoned] { return int(sawFlag = abandoned->load()); },
                      [&doneRan](int) { doneRan = true; });
        while (jobs.Running() != 0) QThread::yieldCurrentThread();
        QCoreApplication::processEvents();
        QVERIFY(sawFlag);
        QVERIFY(!doneRan);
    }
};

QTEST_GUILESS_MAIN(BackgroundJobsTest)
#include "test_background_jobs.moc"
