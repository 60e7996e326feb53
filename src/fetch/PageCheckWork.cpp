#include "fetch/PageCheckWork.h"

#include <QByteArray>
#include <algorithm>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "core/AddressText.h"
#include "core/BigBuffers.h"
#include "core/BodyFingerprint.h"
#include "core/FileAccess.h"
#include "core/Normalize.h"
#include "core/OwnThread.h"
#include "pagefilter/PageFilter.h"
#include "pagefilter/PagesIni.h"
#include "pagefilter/SegmentHistory.h"
#include "state/NotificationText.h"
#include "state/QtBridge.h"

namespace hx {

namespace {

// The body in UTF-8, its two parts joined; a page in UTF-8 without copying.
std::string JoinBody(const QString& head, PageBodyRest rest) {
    const QByteArray headUtf8 = head.toUtf8();
    const std::string_view headText(headUtf8.constData(),
                                    static_cast<std::size_t>(headUtf8.size()));
    if (std::optional<std::string> whole = rest.TakeBytesIfTextAfter(headText))
        return std::move(*whole);
    std::string body = SharedBigBuffers().Take(headText.size() + rest.SizeHint());
    body.append(headText);
    rest.AppendUtf8To(body);
    return body;
}

// A copy of the page as read, for a preview, unless it is too large.
std::shared_ptr<const std::string> PreviewCopy(const std::string& body) {
    if (body.size() > kPreviewBodyLimit) return nullptr;
    return std::make_shared<const std::string>(body);
}

// The old text of a page: the text kept for it when its snapshot could not
// be saved (its news is logged already), else its snapshot file.
OldTextRead ReadKeptOrStored(const PageCheckMemory& memory, const std::filesystem::path& appDir,
                             std::string_view key) {
    const auto kept = memory.unsavedSnapshots.find(key);
    if (kept == memory.unsavedSnapshots.end()) return ReadOldText(appDir, key);
    return {OldTextRead::Status::Loaded, kept->second + ",", {}};
}

// True when a failure of `path` is news to the user; a success forgets the
// failure, so the next one is told again.
bool IsNewFailure(PageCheckMemory& memory, const std::filesystem::path& path, bool failed) {
    if (!failed) {
        memory.toldFailures.erase(path.string());
        return false;
    }
    return memory.toldFailures.insert(path.string()).second;
}

// Whether the snapshot written (or not) is news to the user, and what is
// kept: a text whose news is logged but whose snapshot failed stays kept for
// the next comparison until a snapshot is saved.
void NoteSnapshot(PageCheckMemory& memory, const PageCheckJob& job, const std::string& key,
                  std::string_view text, PageCheckFindings& found) {
    const bool failed = !*found.saved;
    {
        const std::lock_guard lock(memory.checkedReadsMutex);
        if (failed)
            memory.unsavedSnapshots.insert_or_assign(key, std::string(text));
        else
            memory.unsavedSnapshots.erase(key);
    }
    found.saveFailureIsNew = IsNewFailure(memory, SnapshotPath(job.appDir, key), failed);
}

void StoreNews(PageCheckMemory& memory, const PageCheckJob& job, const PageCheckResult& result,
               PageCheckFindings& found) {
    // A password in the address stays out of the log.
    const std::string address = AddressWithoutPassword(ToUtf8(job.address));
    const std::filesystem::path logPath = UpdateLogPath(job.appDir, job.today);
    const std::string record = FormatUpdateRecord(address, result.changeText, job.today);
    StoredUpdate stored = StorePageUpdate(
        {job.appDir, *result.snapshotKey, result.normalized, logPath, record}, job.afterStep);
    found.logged = std::move(stored.logged);
    found.saved = std::move(stored.saved);
    found.logFailureIsNew = IsNewFailure(memory, logPath, !found.logged);
}

// Writes what the outcome calls for: the news with its snapshot, a first
// snapshot, or the snapshot of news logged earlier that could not be saved.
void StoreFiles(PageCheckMemory& memory, const PageCheckJob& job, const PageCheckResult& result,
                PageCheckFindings& found) {
    switch (result.outcome) {
        case PageOutcome::Updates:
            StoreNews(memory, job, result, found);
            break;
        case PageOutcome::FirstRead:
            found.saved = SaveSnapshot(job.appDir, *result.snapshotKey, result.normalized);
            break;
        case PageOutcome::NoUpdates: {
            const auto kept = memory.unsavedSnapshots.find(*result.snapshotKey);
            if (kept == memory.unsavedSnapshots.end()) return;
            found.saved = SaveSnapshot(job.appDir, kept->first, kept->second);
            if (*found.saved) {
                const std::lock_guard lock(memory.checkedReadsMutex);
                memory.unsavedSnapshots.erase(kept);
            }
            found.saveFailureIsNew =
                IsNewFailure(memory, SnapshotPath(job.appDir, *result.snapshotKey), !*found.saved);
            return;
        }
        case PageOutcome::SnapshotUnreadable:
            // Told once per page and run: a box at every poll would be a box
            // a minute.
            found.readFailureIsNew =
                IsNewFailure(memory, SnapshotPath(job.appDir, *result.snapshotKey), true);
            return;
        default:
            return;
    }
    if (found.saved) NoteSnapshot(memory, job, *result.snapshotKey, result.normalized, found);
}

// The page's text for the window, when it shows the page. A large one is
// made on a thread of its own while the files are written, which mostly
// waits for the disk; `normalized` must stay as it is until it is taken.
std::future<QString> ShownTextSoon(const PageCheckJob& job, const std::string& normalized) {
    if (!job.shown) return {};
    constexpr std::size_t kOwnThreadFrom = std::size_t{256} << 10;
    const auto convert = [&normalized] { return FromUtf8(normalized); };
    if (normalized.size() >= kOwnThreadFrom) {
        std::future<QString> soon = StartOnOwnThread(convert);
        if (soon.valid()) return soon;
    }
    // Made when it is taken, on this thread.
    return std::async(std::launch::deferred, convert);
}

// The texts the window's thread shows and sends.
void FillTexts(const PageCheckJob& job, std::future<QString> shownText, PageCheckResult& result,
               PageCheckFindings& found) {
    if (shownText.valid()) found.pageText = shownText.get();
    if (result.outcome == PageOutcome::Updates) {
        found.shownChange = FromUtf8(result.changeText);
        // Cut down here: a page of new text has many thousands of lines.
        if (job.notify)
            found.notificationBody = UpdateNotificationBody(
                FromUtf8(AddressWithoutPassword(ToUtf8(job.address))), found.shownChange);
        found.tickerText = FromUtf8(BuildTickerText(result.changeText));
        found.changeText = std::move(result.changeText);
    }
}

// The page checked against its snapshot, which is kept under the key the job
// gives for the page's own key; `ownKey` is set to the page's own key and
// `readStamp` to the snapshot file as it was read, when it was.
PageCheckResult AnalyseUnderItsKey(std::string body, const PageCheckMemory& memory,
                                   const PageCheckJob& job, std::string& ownKey,
                                   std::optional<FileStamp>* readStamp = nullptr) {
    std::string keptKey;
    PageCheckResult result = AnalysePage(std::move(body), [&](std::string_view key) {
        ownKey = key;
        keptKey = job.snapshotKeyFor ? job.snapshotKeyFor(key) : ownKey;
        OldTextRead old = ReadKeptOrStored(memory, job.appDir, keptKey);
        if (readStamp) *readStamp = old.stamp;
        return old;
    });
    if (result.snapshotKey) result.snapshotKey = keptKey;
    return result;
}

// The address a checked read is kept under.
std::string AddressKey(const QString& address) { return ToUtf8(address.trimmed()); }

void ForgetCheckedRead(PageCheckMemory& memory, const std::string& address) {
    const std::lock_guard lock(memory.checkedReadsMutex);
    memory.checkedReads.erase(address);
}

// The page's own key when this body is the one last checked for the address
// and nothing that check depended on has changed since: the day, the key its
// snapshot goes under, a text kept unsaved for that key, the snapshot file.
std::optional<std::string> KnownWithoutNews(PageCheckMemory& memory, const PageCheckJob& job,
                                            const std::string& address, BodyFingerprint body) {
    CheckedRead last;
    {
        const std::lock_guard lock(memory.checkedReadsMutex);
        const auto at = memory.checkedReads.find(address);
        if (at == memory.checkedReads.end() || at->second.body != body) return std::nullopt;
        last = at->second;
    }
    if (last.day != job.today) return std::nullopt;
    const std::string key = job.snapshotKeyFor ? job.snapshotKeyFor(last.ownKey) : last.ownKey;
    if (key != last.snapshotKey) return std::nullopt;
    {
        const std::lock_guard lock(memory.checkedReadsMutex);
        if (memory.unsavedSnapshots.contains(key)) return std::nullopt;
    }
    if (StampOfFile(SnapshotPath(job.appDir, key)) != last.snapshot) return std::nullopt;
    return std::move(last.ownKey);
}

// The snapshot file once the check has ended, when it holds a text that this
// body finds nothing new against (the body's own text, or the one it was
// compared with) and nothing is kept unsaved for it: as written, or as read
// when nothing was written.
std::optional<FileStamp> SnapshotWithoutNews(const PageCheckMemory& memory, const PageCheckJob& job,
                                             const PageCheckResult& result,
                                             const PageCheckFindings& found,
                                             const std::optional<FileStamp>& readStamp) {
    if (!result.snapshotKey || memory.unsavedSnapshots.contains(*result.snapshotKey))
        return std::nullopt;
    if (found.saved) {
        if (!*found.saved) return std::nullopt;
        return StampOfFile(SnapshotPath(job.appDir, *result.snapshotKey));
    }
    if (result.outcome == PageOutcome::NoUpdates) return readStamp;
    return std::nullopt;  // news not logged, or a snapshot that cannot be read
}

// A page whose first text is longer is compared at every read: keeping its
// key for every address would cost more memory than the comparison costs time.
constexpr std::size_t kLongestKeyNoted = 1024;

void NoteCheckedRead(PageCheckMemory& memory, const PageCheckJob& job, const std::string& address,
                     BodyFingerprint body, const PageCheckResult& result,
                     const std::optional<FileStamp>& snapshot, std::string ownKey) {
    if (!snapshot || std::max(ownKey.size(), result.snapshotKey->size()) > kLongestKeyNoted)
        return ForgetCheckedRead(memory, address);
    CheckedRead read{body, *snapshot, std::move(ownKey), *result.snapshotKey, job.today};
    const std::lock_guard lock(memory.checkedReadsMutex);
    memory.checkedReads.insert_or_assign(address, std::move(read));
}

// A read known to have no news: the window's page gets its text, nothing else
// is done.
PageCheckFindings WithoutNews(const PageCheckJob& job, std::string body, std::string ownKey,
                              std::shared_ptr<const std::string> asRead) {
    PageCheckFindings found;
    found.outcome = PageOutcome::NoUpdates;
    found.sameAsLastCheck = true;
    found.title = FromUtf8(ownKey);
    if (job.shown) {
        NormalizeLargePageTextInPlace(body);
        found.pageText = FromUtf8(body);
        found.body = std::move(asRead);
    }
    SharedBigBuffers().Keep(std::move(body));
    return found;
}

bool IsAbandoned(const PageCheckJob& job) { return job.gate && job.gate->Closed(); }

// Settings that cannot be used, or a selection that found nothing: the page
// is shown whole, nothing is compared or written.
PageCheckFindings FailedFilter(std::string body, FilterFailure failure) {
    NormalizeLargePageTextInPlace(body);
    PageCheckFindings found;
    found.pageText = FromUtf8(body);
    found.filterFailure = std::move(failure);
    SharedBigBuffers().Keep(std::move(body));
    return found;
}

// The page's settings made ready, or why they cannot be used.
PageFilter::Built FilterOf(const PageSettingsLookup& lookup) {
    if (lookup.status == PageSettingsLookup::Status::Failed) return {nullptr, lookup.failure};
    return PageFilter::Build(lookup.settings);
}

// New segments that are all no news still change the page: the snapshot
// takes them, quietly, so that it always holds the last read.
void StoreQuietSnapshot(PageCheckMemory& memory, const PageCheckJob& job,
                        const PageCheckResult& result, PageCheckFindings& found) {
    found.saved = SaveSnapshot(job.appDir, *result.snapshotKey, result.normalized);
    NoteSnapshot(memory, job, *result.snapshotKey, result.normalized, found);
}

// Adds this read to the page's history, unless its news could not be logged:
// that news must be found again by the next read.
void RecordRead(const PageCheckJob& job, const PageCheckResult& result,
                const PageCheckFindings& found, const PageFilter& filter, SegmentHistory& history) {
    const bool compared = result.outcome == PageOutcome::FirstRead ||
                          result.outcome == PageOutcome::NoUpdates ||
                          (result.outcome == PageOutcome::Updates && found.logged);
    if (!filter.UsesHistory() || !compared) return;
    history.Record(result.Segments(), filter.HistoryReads());
    // A history that could not be saved only lets old text be news again
    // later; it never hides news, so it is not worth a box.
    (void)SaveSegmentHistory(HistoryPath(job.appDir, *result.snapshotKey), history);
}

PageCheckFindings WorkWithSettings(PageCheckJob& job, const PageSettingsLookup& lookup) {
    PageCheckMemory& memory = *job.memory;
    std::string body = JoinBody(job.body, std::move(job.bodyRest));
    std::shared_ptr<const std::string> asRead = PreviewCopy(body);
    PageFilter::Built built = FilterOf(lookup);
    if (!built.failure) built.failure = built.filter->PrepareBody(body);
    if (built.failure) {
        PageCheckFindings failed = FailedFilter(std::move(body), std::move(*built.failure));
        failed.body = std::move(asRead);
        return failed;
    }
    const PageFilter& filter = *built.filter;
    NormalizeLargePageTextInPlace(body);
    if (IsAbandoned(job)) return {};
    std::string ownKey;
    PageCheckResult result = AnalyseUnderItsKey(std::move(body), memory, job, ownKey);
    SegmentHistory history;
    if (filter.UsesHistory() && result.snapshotKey)
        history = LoadSegmentHistory(HistoryPath(job.appDir, *result.snapshotKey));
    const bool anyNew = result.outcome == PageOutcome::Updates;
    if (anyNew) {
        result.changeText = filter.SelectNews(result.changeText, history);
        if (result.changeText.empty()) result.outcome = PageOutcome::NoUpdates;
    }
    std::future<QString> shownText = ShownTextSoon(job, result.normalized);
    // From here until the files are whole the program's end waits for us.
    if (job.gate && !job.gate->BeginWrite()) return {};
    PageCheckFindings found;
    found.readFailure = std::move(result.failure);
    found.outcome = result.outcome;
    if (anyNew && result.outcome == PageOutcome::NoUpdates)
        StoreQuietSnapshot(memory, job, result, found);
    else
        StoreFiles(memory, job, result, found);
    RecordRead(job, result, found, filter, history);
    if (job.gate) job.gate->EndWrite();
    if (IsAbandoned(job)) return {};
    FillTexts(job, std::move(shownText), result, found);
    SharedBigBuffers().Keep(std::move(result.normalized));
    found.title = FromUtf8(ownKey);
    found.body = std::move(asRead);
    return found;
}

}  // namespace

PageCheckFindings WorkOnPage(PageCheckJob job) {
    if (!job.memory) job.memory = std::make_shared<PageCheckMemory>();
    PageCheckMemory& memory = *job.memory;
    const std::string address = AddressKey(job.address);
    const PageSettingsLookup settings = ReadPageSettings(job.appDir, ToUtf8(job.address));
    if (settings.status != PageSettingsLookup::Status::None) {
        // Its history changes with every read: the same body may bring news.
        job.turn.Wait();
        ForgetCheckedRead(memory, address);
        return WorkWithSettings(job, settings);
    }
    std::string normalized = JoinBody(job.body, std::move(job.bodyRest));
    std::shared_ptr<const std::string> asRead = job.shown ? PreviewCopy(normalized) : nullptr;
    const BodyFingerprint fingerprint = FingerprintOf(normalized);
    // A body read again is known without a turn, unless an earlier run of
    // the address may still change what it is known by.
    if (job.followsRunOfSameAddress) job.turn.Wait();
    if (std::optional<std::string> key = KnownWithoutNews(memory, job, address, fingerprint)) {
        if (IsAbandoned(job)) return {};
        return WithoutNews(job, std::move(normalized), std::move(*key), std::move(asRead));
    }
    // Normalised beside another run's comparison; compared in turn.
    NormalizeLargePageTextInPlace(normalized);
    job.turn.Wait();
    // Nothing written yet: the next start reads the page afresh.
    if (IsAbandoned(job)) return {};
    std::string ownKey;
    std::optional<FileStamp> readStamp;
    PageCheckResult result =
        AnalyseUnderItsKey(std::move(normalized), memory, job, ownKey, &readStamp);
    std::future<QString> shownText = ShownTextSoon(job, result.normalized);
    // From here until the files are whole the program's end waits for us.
    if (job.gate && !job.gate->BeginWrite()) return {};
    PageCheckFindings found;
    found.outcome = result.outcome;
    found.readFailure = std::move(result.failure);
    StoreFiles(memory, job, result, found);
    if (job.gate) job.gate->EndWrite();
    NoteCheckedRead(memory, job, address, fingerprint, result,
                    SnapshotWithoutNews(memory, job, result, found, readStamp), ownKey);
    // The files are whole; what is left only serves a window that is gone.
    if (IsAbandoned(job)) return {};
    FillTexts(job, std::move(shownText), result, found);
    SharedBigBuffers().Keep(std::move(result.normalized));
    found.title = FromUtf8(ownKey);
    found.body = std::move(asRead);
    return found;
}

void ForgetCheckedReadsBut(PageCheckMemory& memory, const QStringList& listed) {
    std::set<std::string, std::less<>> keep;
    for (const QString& address : listed) keep.insert(AddressKey(address));
    const std::lock_guard lock(memory.checkedReadsMutex);
    std::erase_if(memory.checkedReads,
                  [&keep](const auto& read) { return !keep.contains(read.first); });
}

}  // namespace hx
