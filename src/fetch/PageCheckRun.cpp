#include "fetch/PageCheckRun.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/BigBuffers.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "fetch/FetchContext.h"
#include "fetch/PageCheckRuns.h"
#include "fetch/PageCheckWork.h"
#include "fetch/PageRound.h"
#include "ports/NotificationService.h"
#include "ports/TransferClient.h"
#include "ports/UserServices.h"
#include "state/FileFailureTexts.h"
#include "state/NotificationText.h"
#include "state/PageSettingsTexts.h"
#include "state/QtBridge.h"
#include "state/StatusTexts.h"
#include "state/WatchState.h"
#include "store/Settings.h"
#include "ticker/RememberedWindow.h"

namespace hx {

namespace {

constexpr int kChunkSize = 1024;

// The page body, read the way the component hands it out: the first chunk
// (even an empty one), one yield to pending window events, then the rest. The
// two parts are joined on the worker: copying megabytes together here held
// the window up for tens of milliseconds.
struct PageBody {
    QString head;
    PageBodyRest rest;  // decoded on the worker
};
PageBody ReadBody(FetchContext& ctx) {
    PageBody body{ctx.transfer.GetChunk(kChunkSize), {}};
    ctx.pump.ProcessPendingEvents();
    body.rest = ctx.transfer.TakeRestUndecoded();
    return body;
}

// The end of a read that brought nothing new: the borrowed title goes back,
// the poll goes on, the ticker stays off.
void EndWithoutNews(FetchContext& ctx) {
    WatchState& state = ctx.state;
    if (!state.RememberedTitle().isEmpty()) RestoreRememberedTitle(state, ctx.titles);
    state.SetPollTimerEnabled(true);
    state.SetStatusText(StatusTexts::NoUpdates);
}

void EndFailedFetch(FetchContext& ctx) {
    WatchState& state = ctx.state;
    state.SetTickerTimerEnabled(false);
    state.SetPollTimerEnabled(true);
    state.SetStatusText(StatusTexts::FetchFailed(ctx.transfer.FailureReason()));
}

// New text found and logged by the worker: the notification, the alert box
// and the ticker text, in that order. News whose record could not be written
// waits: it is found again and announced once it is logged, so it is never
// announced twice; the user is told of the log once.
void AnnounceUpdate(FetchContext& ctx, const PageCheckFindings& found) {
    if (!found.logged) {
        // A message box, not the status line: the ticker would overwrite that.
        if (found.logFailureIsNew)
            ctx.messages.ShowMessage(
                MessageTexts::UpdateLogFailed(FileFailureText(found.logged.failure)));
        return;
    }
    // Before any box: the alert box may stay open for hours, and the
    // notification is the one sign of news where the ticker cannot run.
    if (ctx.notifications)
        ctx.notifications->ShowNotification(kChosenPageNotificationKey, kUpdateNotificationSummary,
                                            found.notificationBody);
    CheckAlertWords(
        found.changeText,
        [&ctx] { return ctx.settings.ReadSetting(SettingKeys::Alert, "", kReadCapacity); },
        [&ctx, &found](std::string_view) { ctx.messages.ShowMessage(found.shownChange); });
    ctx.state.SetTickerText(found.tickerText);
}

void EndWithoutKey(FetchContext& ctx) {
    // Without a ";" there is nothing to name a snapshot after; the next poll
    // looks again.
    WatchState& state = ctx.state;
    state.SetTickerTimerEnabled(false);
    state.SetPollTimerEnabled(true);
    state.SetStatusText(StatusTexts::NoSnapshotKey);
}

// The page is as stored, whether the server said so (304) or the
// comparison found nothing new: it may be asked for "if changed" next time.
void EndUnchanged(FetchContext& ctx) {
    ctx.state.SetTickerText({});
    EndWithoutNews(ctx);
    ctx.transfer.KeepValidators();
}

// Nothing to compare with, and no first read either: the snapshot is kept
// as it is until the user has seen to it.
void EndWithUnreadableSnapshot(FetchContext& ctx, const PageCheckFindings& found) {
    WatchState& state = ctx.state;
    if (found.readFailureIsNew)
        ctx.messages.ShowMessage(
            MessageTexts::SnapshotUnreadable(FileFailureText(found.readFailure)));
    state.SetTickerTimerEnabled(false);
    state.SetPollTimerEnabled(true);
    state.SetStatusText(StatusTexts::SnapshotUnreadable);
}

// A first read or an update: the snapshot's fate is told, then both timers
// run and the window in front is the one the ticker borrows.
void EndWithSnapshot(FetchContext& ctx, const PageCheckFindings& found) {
    WatchState& state = ctx.state;
    const std::optional<IoResult>& saved = found.saved;
    if (saved && !*saved) {
        // Told once: the page's text is kept for the next comparison, and
        // the snapshot is tried again.
        if (found.saveFailureIsNew)
            ctx.messages.ShowMessage(
                MessageTexts::SnapshotSaveFailed(FileFailureText(saved->failure)));
    } else if (saved)  // only a page whose text is stored may be asked for "if changed"
        ctx.transfer.KeepValidators();
    state.SetPollTimerEnabled(true);
    state.SetTickerTimerEnabled(true);
    state.SetStatusText(StatusTexts::ReadCompleted);
    RememberForeground(state, ctx.titles);
}

// The page's settings kept it from being compared: the status line says why
// (a reason too long for it shows whole in its tooltip), and the next poll
// tries again.
void EndWithFilterFailure(FetchContext& ctx, const FilterFailure& failure) {
    WatchState& state = ctx.state;
    state.SetTickerTimerEnabled(false);
    state.SetPollTimerEnabled(true);
    state.SetStatusText(FilterFailureText(failure));
}

// Back on the window's thread with what the worker found and did: the state
// changes and the boxes, in the order of a run that did it all here.
void FinishRun(FetchContext& ctx, const PageCheckFindings& found) {
    WatchState& state = ctx.state;
    state.Reads().WholePage(ctx.clock.Now(), found.outcome == PageOutcome::Updates);
    state.SetPageText(found.pageText);
    if (found.filterFailure) return EndWithFilterFailure(ctx, *found.filterFailure);
    switch (found.outcome) {
        case PageOutcome::NoSnapshotKey:
            return EndWithoutKey(ctx);
        case PageOutcome::SnapshotUnreadable:
            return EndWithUnreadableSnapshot(ctx, found);
        case PageOutcome::NoUpdates:
            if (found.saveFailureIsNew)
                ctx.messages.ShowMessage(
                    MessageTexts::SnapshotSaveFailed(FileFailureText(found.saved->failure)));
            return EndUnchanged(ctx);
        case PageOutcome::Updates:
            state.SetTickerText({});
            AnnounceUpdate(ctx, found);
            return EndWithSnapshot(ctx, found);
        case PageOutcome::FirstRead:
            return EndWithSnapshot(ctx, found);
    }
}

}  // namespace

QString FilterFailureText(const FilterFailure& failure) {
    if (failure.kind == FilterFailure::Kind::NothingSelected) return StatusTexts::NothingSelected;
    return StatusTexts::PageSettingsUnusable(PageSettingsFailureText(failure));
}

void PageCheck(PageCheckRuns& runs, int transferState) {
    FetchContext& ctx = runs.Context();
    // A report that comes while a run is in progress (in its yield, its
    // worker or its alert box) belongs to no fetch: only one request is ever
    // started at a time.
    if (ctx.state.PageCheckRunning()) return;
    if (transferState == TransferFailed) {
        ctx.state.Reads().Failed();
        EndFailedFetch(ctx);
        return;
    }
    if (transferState == TransferNotModified) {
        // Unchanged since its last check: nothing to read or compare.
        ctx.state.Reads().NotModified();
        EndUnchanged(ctx);
        return;
    }
    if (transferState != TransferResponseCompleted) return;

    WatchState& state = ctx.state;
    state.SetPageCheckStage(WatchState::PageCheckPhase::Reading);
    state.SetTickerText({});
    state.SetPageText({});
    state.SetStatusText(StatusTexts::ReadingStarted);
    PageBody body = ReadBody(ctx);
    state.SetPageCheckStage(WatchState::PageCheckPhase::Working);
    state.SetStatusText(StatusTexts::Normalizing);

    // The busy text stays up while the work runs: the window keeps
    // answering, and a fetch asked for meanwhile is refused.
    PageCheckJob job{std::move(body.head),
                     std::move(body.rest),
                     state.AppDir(),
                     state.CurrentAddress(),
                     ToCalendarDate(ctx.clock.Today()),
                     ctx.notifications != nullptr,
                     {},  // the gate, the memory: the owner's
                     {},
                     {},
                     SnapshotKeysOf(ctx, state.CurrentAddress())};
    const QString address = job.address;
    runs.Start(std::move(job), [address](FetchContext& ended, const PageCheckFindings& found) {
        ended.state.SetLastPageAsRead({address, found.body});
        FinishRun(ended, found);
        ended.state.SetPageCheckStage(WatchState::PageCheckPhase::Idle);
        // Kept for the pages of the same read; until the next poll they
        // would only be held.
        SharedBigBuffers().FreeAll();
    });
}

}  // namespace hx
