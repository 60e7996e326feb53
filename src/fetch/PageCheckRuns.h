#pragma once

#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "fetch/RoundPlan.h"

namespace hx {

class CheckTurns;
struct FetchContext;
struct PageCheckFindings;
struct PageCheckJob;
struct PageCheckMemory;
class WriteGate;

// The owner of a watch's page check runs in flight and of what their work
// shares: the memory runs keep between them, the gate the program's end
// closes, and the pool they work on. A run is its work on the pool and its
// tail on the window's thread, the receiver its findings come back to;
// dropping the tail drops whatever the work still hands back.
//
// Runs finish in `ctx`, handed to them by this owner, which must not outlive
// it: the watcher holds both, this one declared after the context.
class PageCheckRuns {
  public:
    // How long the program's end holds the window for a write in progress: a
    // large snapshot flushed to a slow disk, not a file system that hangs.
    static constexpr std::chrono::seconds kWriteWait{5};
    // Runs at work at once: as many as a round has pages in flight, so a
    // body read again never waits behind another page's comparison.
    static constexpr int kRunsAtWork = RoundPlan::kDefaultMaxTransfers;
    // Runs on the window's thread with what the work found.
    using Finish = std::function<void(FetchContext&, const PageCheckFindings&)>;

    explicit PageCheckRuns(FetchContext& ctx);
    // Drops every tail, then waits for the work in progress: its files are
    // finished whole, or not begun when Abandon came first.
    ~PageCheckRuns();
    PageCheckRuns(const PageCheckRuns&) = delete;
    PageCheckRuns& operator=(const PageCheckRuns&) = delete;

    FetchContext& Context() const { return ctx_; }

    // Hands `job` to the pool with this watch's memory and gate. `finish`
    // runs later, from the event loop, unless the run's tail was dropped
    // meanwhile. Once abandoned, nothing starts.
    void Start(PageCheckJob job, Finish finish);

    // Forgets what was kept of the last read of every address not in
    // `addresses` (addresses that left the list).
    void ForgetPagesBut(const QStringList& addresses);

    // The program is ending: every run's tail goes at once, work not begun
    // yet is dropped, and work under way stops before it writes, or once its
    // files are whole. Waits up to `limit` for a write in progress (the
    // owner's end waits for the rest); true when none is left.
    bool Abandon(std::chrono::milliseconds limit = kWriteWait);

  private:
    std::unique_ptr<QObject> TakeTail(const QObject& tail);

    FetchContext& ctx_;
    std::shared_ptr<PageCheckMemory> memory_;
    std::shared_ptr<WriteGate> gate_;
    std::shared_ptr<CheckTurns> turns_;
    struct Tail {
        std::unique_ptr<QObject> receiver;
        QString address;  // trimmed
    };
    std::vector<Tail> tails_;  // one per run in flight
    // Its own pool rather than Qt's global one: its end waits for the work it
    // was given, so no run outlives its owner, and how many runs work at once
    // is set here. Declared last, so it goes first.
    QThreadPool pool_;
};

}  // namespace hx
