#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace hx {

// Runs work on a thread of the shared pool and hands its result back to the
// thread this object lives on (the window's thread), from that thread's
// event loop. The work gets its inputs moved in and gives its result back by
// value, so nothing is shared between the threads while it runs.
//
// Destroying the object waits (up to `kShutdownWait`) for work in progress,
// so closing the program mid-run still finishes the files it writes; a
// result that would arrive after the object is gone is dropped.
class BackgroundJobs : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds kShutdownWait{30};

    explicit BackgroundJobs(QObject* parent = nullptr);
    ~BackgroundJobs() override;
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // `work` runs on the pool; `done` runs later on this object's thread
    // with what `work` returned, unless this object has been destroyed.
    template <typename Result>
    void Run(std::function<Result()> work, std::function<void(Result)> done) {
        std::shared_ptr<Mailbox> mailbox = mailbox_;
        {
            const std::lock_guard lock(mailbox->mutex);
            ++mailbox->running;
        }
        StartOnPool(
            [mailbox, abandoned = abandoned_, work = std::move(work), done = std::move(done)] {
                auto result = std::make_shared<Result>(work());
                const std::lock_guard lock(mailbox->mutex);
                if (mailbox->receiver != nullptr) {
                    // Only posts an event; `done` runs on the receiver's thread,
                    // unless the work was abandoned before it got there.
                    QMetaObject::invokeMethod(
                        mailbox->receiver,
                        [done, result, abandoned] {
                            if (!abandoned->load()) done(std::move(*result));
                        },
                        Qt::QueuedConnection);
                }
                --mailbox->running;
                mailbox->finished.notify_all();
            });
    }

    // Work started and not yet finished on the pool (its result may still be
    // on its way to this thread).
    int Running() const;

    // From now on no result is handed back, and work that looks at
    // Abandoned() may stop early (the program is ending).
    void Abandon();
    // Set by Abandon; work may hold it past this object's end.
    std::shared_ptr<const std::atomic<bool>> Abandoned() const { return abandoned_; }

  private:
    // What the pool threads and this object share: the receiver while it
    // lives, and how many jobs are still working.
    struct Mailbox {
        std::mutex mutex;
        std::condition_variable finished;
        QObject* receiver = nullptr;
        int running = 0;
    };

    static void StartOnPool(std::function<void()> job);

    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace hx
