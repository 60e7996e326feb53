#include "fetch/PageCheckRun.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Normalize.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "fetch/FetchContext.h"
#include "platform/NotificationService.h"
#include "platform/NotificationText.h"
#include "platform/TransferClient.h"
#include "platform/UserServices.h"
#include "store/Settings.h"
#include "ticker/RememberedWindow.h"
#include "state/QtBridge.h"
#include "state/StatusTexts.h"
#include "state/WatchState.h"

namespace hx {

namespace {

constexpr int kChunkSize = 1024;

// The page body, read the way the component hands it out: the first chunk
// (even an empty one), one yield to pending window events, then every later
// chunk up to the first empty one.
QString ReadBody(FetchContext& ctx) {
    QString body = ctx.transfer.GetChunk(kChunkSize);
    ctx.pump.ProcessPendingEvents();
    for (QString chunk = ctx.transfer.GetChunk(kChunkSize); !chunk.isEmpty();
         chunk = ctx.transfer.GetChunk(kChunkSize)) {
        body += chunk;
    }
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

// New text found: the update log, the alert words and the ticker text.
// Returns whether the record was written; without it the snapshot must stay
// as it was, so the same text is found and recorded at the next read.
bool RecordUpdate(FetchContext& ctx, const std::string& changeText) {
    WatchState& state = ctx.state;
    const IoResult logged = AppendUpdateLog(state.AppDir(), state.CurrentAddress().toStdString(),
                                            changeText, ToCalendarDate(ctx.clock.Today()));
    // Before any box: the alert box may stay open for hours, and the
    // notification is the one sign of news where the ticker cannot run.
    if (ctx.notifications) {
        ctx.notifications->ShowNotification(
            kUpdateNotificationSummary,
            UpdateNotificationBody(state.CurrentAddress(), FromUtf8(changeText)));
    }
    // A message box, not the status line: the ticker would overwrite that.
    if (!logged) ctx.messages.ShowMessage(MessageTexts::UpdateLogFailed(FromUtf8(logged.error)));
    CheckAlertWords(
        changeText,
        [&ctx] { return ctx.settings.ReadSetting(SettingKeys::Alert, "", kReadCapacity); },
        [&ctx](std::string_view text) { ctx.messages.ShowMessage(FromUtf8(text)); });
    state.SetTickerText(FromUtf8(BuildTickerText(changeText)));
    return logged.ok;
}

// Marks a page check run as in progress for as long as it lives.
class RunInProgress {
  public:
    explicit RunInProgress(WatchState& state) : state_(state) { state_.SetPageCheckRunning(true); }
    ~RunInProgress() { state_.SetPageCheckRunning(false); }
    RunInProgress(const RunInProgress&) = delete;
    RunInProgress& operator=(const RunInProgress&) = delete;

  private:
    WatchState& state_;
};

}  // namespace

void PageCheck(FetchContext& ctx, int transferState) {
    // A report that comes while a run is reading (in its yield or its alert
    // box) belongs to no fetch: only one request is ever started at a time.
    if (ctx.state.PageCheckRunning()) return;
    if (transferState == TransferFailed) {
        EndFailedFetch(ctx);
        return;
    }
    if (transferState == TransferNotModified) {
        // Unchanged since its last check: nothing to read or compare.
        ctx.state.SetTickerText({});
        EndWithoutNews(ctx);
        ctx.transfer.KeepValidators();
        return;
    }
    if (transferState != TransferResponseCompleted) return;

    WatchState& state = ctx.state;
    const RunInProgress running(state);
    state.SetTickerText({});
    state.SetPageText({});
    state.SetStatusText(StatusTexts::ReadingStarted);

    std::string normalized;
    {
        QByteArray utf8 = ReadBody(ctx).toUtf8();
        state.SetStatusText(StatusTexts::Normalizing);
        normalized =
            NormalizePageText(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    }
    state.SetPageText(FromUtf8(normalized));

    const std::vector<std::string_view> segments = SplitSegments(normalized);
    const std::optional<std::string> key = FindSnapshotKey(segments);
    if (!key) {
        // Without a ";" there is nothing to name a snapshot after; the next
        // poll looks again.
        state.SetTickerTimerEnabled(false);
        state.SetPollTimerEnabled(true);
        state.SetStatusText(StatusTexts::NoSnapshotKey);
        return;
    }

    bool saveSnapshot = true;
    const OldTextRead read = ReadOldText(state.AppDir(), *key);
    if (read.status == OldTextRead::Status::Unreadable) {
        // Nothing to compare with, and no first read either: the snapshot is
        // kept as it is until the user has seen to it.
        ctx.messages.ShowMessage(MessageTexts::SnapshotUnreadable(FromUtf8(read.error)));
        state.SetTickerTimerEnabled(false);
        state.SetPollTimerEnabled(true);
        state.SetStatusText(StatusTexts::SnapshotUnreadable);
        return;
    }
    if (read.status == OldTextRead::Status::Loaded) {
        const std::string& oldText = read.oldText;
        state.SetTickerText({});
        const std::string changeText = CollectNewSegments(segments, oldText);
        if (DecideOutcome(normalized, oldText, changeText) == PageOutcome::NoUpdates) {
            EndWithoutNews(ctx);
            ctx.transfer.KeepValidators();
            return;
        }
        saveSnapshot = RecordUpdate(ctx, changeText);
    }

    if (saveSnapshot) {
        const IoResult saved = SaveSnapshot(state.AppDir(), *key, normalized);
        if (!saved)
            ctx.messages.ShowMessage(MessageTexts::SnapshotSaveFailed(FromUtf8(saved.error)));
        else  // only a page whose text is stored may be asked for "if changed"
            ctx.transfer.KeepValidators();
    }
    state.SetPollTimerEnabled(true);
    state.SetTickerTimerEnabled(true);
    state.SetStatusText(StatusTexts::ReadCompleted);
    RememberForeground(state, ctx.titles);
}

}  // namespace hx
