#include "core/UpdateStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "core/FileAccess.h"
#include "core/PageCheckCore.h"

namespace hx {
namespace {

// A temporary file's name, so a journal left by a run that ended is removed
// with the other leftovers once it has been settled.
constexpr std::string_view kJournalName = ".~hx-pending.tmp";
constexpr std::string_view kJournalHeader = "hx_pagebot pending update 1\n";

std::uint64_t Fingerprint(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// What the journal says: the prepared snapshot goes into `snapshot` once the
// log holds, after `logSizeBefore` bytes, a record of `recordSize` bytes
// with this fingerprint. Names are relative to the program folder.
struct Journal {
    std::string temp;
    std::string snapshot;
    std::string log;
    std::uint64_t logSizeBefore = 0;
    std::uint64_t recordSize = 0;
    std::uint64_t recordFingerprint = 0;
};

// Each field as "<length>:<bytes>\n": names are page text and may hold
// anything.
void AddField(std::string& out, std::string_view value) {
    out += std::to_string(value.size());
    out += ':';
    out += value;
    out += '\n';
}

bool TakeField(std::string_view& in, std::string& value) {
    const std::size_t colon = in.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 12) return false;
    std::uint64_t size = 0;
    for (const char c : in.substr(0, colon)) {
        if (c < '0' || c > '9') return false;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    in.remove_prefix(colon + 1);
    if (size >= in.size() || in[size] != '\n') return false;
    value.assign(in.substr(0, size));
    in.remove_prefix(size + 1);
    return true;
}

bool TakeNumber(std::string_view& in, std::uint64_t& number) {
    std::string text;
    if (!TakeField(in, text) || text.empty()) return false;
    number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

std::string FormatJournal(const Journal& journal) {
    std::string text(kJournalHeader);
    AddField(text, journal.temp);
    AddField(text, journal.snapshot);
    AddField(text, journal.log);
    AddField(text, std::to_string(journal.logSizeBefore));
    AddField(text, std::to_string(journal.recordSize));
    AddField(text, std::to_string(journal.recordFingerprint));
    return text;
}

std::optional<Journal> ParseJournal(std::string_view text) {
    if (!text.starts_with(kJournalHeader)) return std::nullopt;
    text.remove_prefix(kJournalHeader.size());
    Journal journal;
    if (!TakeField(text, journal.temp) || !TakeField(text, journal.snapshot) ||
        !TakeField(text, journal.log) || !TakeNumber(text, journal.logSizeBefore) ||
        !TakeNumber(text, journal.recordSize) || !TakeNumber(text, journal.recordFingerprint))
        return std::nullopt;
    return journal;
}

// A plain name in the program folder, as this program writes them.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::uint64_t SizeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// True when the log ends with the journal's record, appended after the size
// it had: nothing else writes the log between the append and this check.
bool RecordIsInLog(const std::filesystem::path& appDir, const Journal& journal) {
    const std::filesystem::path log = appDir / journal.log;
    const std::uint64_t size = SizeOf(log);
    if (size < journal.logSizeBefore + journal.recordSize) return false;
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    std::string tail(journal.recordSize, '\0');
    const off_t start = static_cast<off_t>(size - journal.recordSize);
    std::size_t filled = 0;
    while (filled < tail.size()) {
        const ssize_t n = ::pread(fd, tail.data() + filled, tail.size() - filled,
                                  start + static_cast<off_t>(filled));
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return filled == tail.size() && Fingerprint(tail) == journal.recordFingerprint;
}

void RemoveJournal(const std::filesystem::path& appDir) {
    ::unlink((appDir / kJournalName).c_str());
    (void)SyncFolder(appDir);
}

}  // namespace

StoredUpdate StorePageUpdate(const PageUpdate& update, const UpdateStepHook& afterStep) {
    const auto step = [&afterStep](UpdateStep done) {
        if (afterStep) afterStep(done);
    };
    const std::filesystem::path& appDir = update.appDir;
    StoredUpdate stored;

    PreparedFile prepared = PrepareSnapshot(appDir, update.snapshotKey, update.normalized);
    bool journalled = false;
    if (prepared.result) {
        step(UpdateStep::SnapshotPrepared);
        const Journal journal{prepared.temp.filename().string(),
                              SnapshotPath(appDir, update.snapshotKey).filename().string(),
                              update.logPath.filename().string(),
                              SizeOf(update.logPath),
                              update.record.size(),
                              Fingerprint(update.record)};
        const IoResult written = ReplaceFile(appDir / kJournalName, FormatJournal(journal));
        journalled = written.ok;
        if (journalled) {
            (void)SyncFolder(appDir);  // the journal is on the disk before the record
            step(UpdateStep::JournalWritten);
        } else {
            // Without a journal a run that ends here could not be settled.
            ::unlink(prepared.temp.c_str());
            prepared.result = written;
        }
    }

    stored.logged = AppendToFile(update.logPath, update.record, AppendStart::OnNewLine);
    if (stored.logged) step(UpdateStep::RecordAppended);
    if (!stored.logged) {
        // The old snapshot stays, so the same news is found again.
        if (journalled) ::unlink(prepared.temp.c_str());
    } else if (journalled) {
        stored.saved = PutSnapshotInPlace(prepared, appDir, update.snapshotKey);
        if (*stored.saved) step(UpdateStep::SnapshotReplaced);
    } else {
        stored.saved = prepared.result;
    }
    if (journalled) {
        RemoveJournal(appDir);
        step(UpdateStep::JournalRemoved);
    }
    return stored;
}

void FinishPendingUpdate(const std::filesystem::path& appDir) {
    const std::filesystem::path journalPath = appDir / kJournalName;
    const FileContent content = ReadWholeFile(journalPath);
    if (content.status == FileContent::Status::Missing) return;
    const std::optional<Journal> journal =
        content.status == FileContent::Status::Loaded ? ParseJournal(content.bytes) : std::nullopt;
    if (journal && IsPlainName(journal->temp) && IsPlainName(journal->snapshot) &&
        IsPlainName(journal->log) && IsTemporaryFileName(journal->temp)) {
        const std::filesystem::path temp = appDir / journal->temp;
        if (RecordIsInLog(appDir, *journal)) {
            ::rename(temp.c_str(), (appDir / journal->snapshot).c_str());
        } else {
            ::unlink(temp.c_str());
        }
    }
    RemoveJournal(appDir);
}

}  // namespace hx
