#include "fetch/BackgroundJobs.h"

#include <QThreadPool>

namespace hx {

BackgroundJobs::BackgroundJobs(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->receiver = this;
}

BackgroundJobs::~BackgroundJobs() {
    std::unique_lock lock(mailbox_->mutex);
    // A job writing files is let finish, within reason: a snapshot or a log
    // cut off by the end of the program would be lost or stale.
    mailbox_->finished.wait_for(lock, kShutdownWait, [this] { return mailbox_->running == 0; });
    // From here on nothing is posted to this object any more; what was
    // posted and not yet delivered goes with it (QObject drops its posted
    // events).
    mailbox_->receiver = nullptr;
}

int BackgroundJobs::Running() const {
    const std::lock_guard lock(mailbox_->mutex);
    return mailbox_->running;
}

void BackgroundJobs::Abandon() {
    abandoned_->store(true);
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->receiver = nullptr;
}

void BackgroundJobs::StartOnPool(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
}

}  // namespace hx
