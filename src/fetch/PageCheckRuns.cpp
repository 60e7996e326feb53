#include "fetch/PageCheckRuns.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "fetch/CheckTurns.h"
#include "fetch/PageCheckMemory.h"
#include "fetch/PageCheckWork.h"
#include "fetch/PoolTask.h"
#include "fetch/WriteGate.h"

namespace hx {

namespace {

// A check of megabytes keeps a core busy, and on a machine of two cores the
// window's thread then waits its turn: the work steps aside a little (the
// threads it starts inherit this), so that the window answers at once.
void YieldToTheWindow() {
    constexpr int kWorkNiceness = 5;
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    if (::getpriority(PRIO_PROCESS, thread) < kWorkNiceness)
        (void)::setpriority(PRIO_PROCESS, thread, kWorkNiceness);
}

}  // namespace

PageCheckRuns::PageCheckRuns(FetchContext& ctx)
    : ctx_(ctx),
      memory_(std::make_shared<PageCheckMemory>()),
      gate_(std::make_shared<WriteGate>()),
      turns_(std::make_shared<CheckTurns>()) {
    // Runs share `memory_` and may read and write the same page's files, so
    // they compare and write in turns; a body read again is known, and a
    // changed one normalised, while another run compares.
    pool_.setMaxThreadCount(kRunsAtWork);
}

PageCheckRuns::~PageCheckRuns() { tails_.clear(); }

void PageCheckRuns::Start(PageCheckJob job, Finish finish) {
    if (gate_->Closed()) return;
    job.memory = memory_;
    job.gate = gate_;
    job.turn = turns_->Take();
    const QString address = job.address.trimmed();
    job.followsRunOfSameAddress =
        std::any_of(tails_.begin(), tails_.end(),
                    [&address](const Tail& held) { return held.address == address; });
    QObject& tail = *tails_.emplace_back(Tail{std::make_unique<QObject>(), address}).receiver;
    // The turn passes once the findings are on their way to the window, so
    // the runs of one address reach it in the order they were started.
    CheckTurns::Turn turn = job.turn;
    RunOnPool(
        pool_, tail,
        [job = std::move(job), turn = std::move(turn)]() mutable {
            YieldToTheWindow();
            return WorkOnPage(std::move(job));
        },
        [this, &tail, finish = std::move(finish)](const PageCheckFindings& found) {
            // No longer in flight, even while `finish` holds a box open.
            const std::unique_ptr<QObject> ended = TakeTail(tail);
            finish(ctx_, found);
        });
}

void PageCheckRuns::ForgetPagesBut(const QStringList& addresses) {
    ForgetCheckedReadsBut(*memory_, addresses);
}

bool PageCheckRuns::Abandon(std::chrono::milliseconds limit) {
    tails_.clear();
    pool_.clear();
    return gate_->Close(limit);
}

std::unique_ptr<QObject> PageCheckRuns::TakeTail(const QObject& tail) {
    const auto at = std::find_if(tails_.begin(), tails_.end(), [&tail](const Tail& held) {
        return held.receiver.get() == &tail;
    });
    if (at == tails_.end()) return nullptr;
    std::unique_ptr<QObject> taken = std::move(at->receiver);
    tails_.erase(at);
    return taken;
}

}  // namespace hx
