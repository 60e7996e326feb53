#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileAccess.h"
#include "core/IoResult.h"

namespace hx {

// What a page check found.
enum class PageOutcome {
    FirstRead,           // no snapshot under the page's key: nothing compared
    NoUpdates,           // every segment was already in the snapshot
    Updates,             // at least one segment is new
    NoSnapshotKey,       // the text has no ";" and so no key: no file read or written
    SnapshotUnreadable,  // a snapshot is there but cannot be read: nothing compared,
                         // and it must not be overwritten
};

// Cuts normalised text at every ";". k semicolons give k + 1 segments; the
// empty text gives none. The views point into `normalized`.
std::vector<std::string_view> SplitSegments(std::string_view normalized);

// The segment that names the page's snapshot: the first one from segment 1 on
// that is not empty, or the last segment when all of them are. nullopt when
// there is no segment 1.
std::optional<std::string> FindSnapshotKey(const std::vector<std::string_view>& segments);
// The same, read straight from the normalised text without cutting all of it.
std::optional<std::string> FindSnapshotKey(std::string_view normalized);

// The snapshot file of `key` in `appDir`. A key that is a valid file name
// here is used unchanged with ".txt" (the empty key gives ".txt"). A key
// with "/" or NUL, or too long for a file name, gets a stable name of its own
// that stays in `appDir` and never ends in ".txt", so it cannot be the file
// of any valid key.
std::filesystem::path SnapshotPath(const std::filesystem::path& appDir, std::string_view key);

// The snapshot read back: every line without its line end (CR LF, LF or a
// lone CR), each followed by ",". Missing only when there is no file of that
// name; a file that is there but cannot be read (no read permission, a
// folder, a pipe) is Unreadable, which is no first read.
struct OldTextRead {
    enum class Status { Loaded, Missing, Unreadable };
    Status status = Status::Missing;
    std::string oldText;  // when Loaded
    FileFailure failure;  // when Unreadable
    // When Loaded from a file: the file as it was opened for this read.
    std::optional<FileStamp> stamp{};
};
OldTextRead ReadOldText(const std::filesystem::path& appDir, std::string_view key);

// Every segment not found in `oldText`, in page order, as " " + segment +
// CR LF; repeated segments as often as they occur. A segment counts as found
// when `oldText` is not empty and the segment is empty or occurs in it as a
// substring (exact bytes). Runs in time linear in the sizes of the segments
// and of `oldText`.
std::string CollectNewSegments(const std::vector<std::string_view>& segments,
                               std::string_view oldText);

// NoUpdates or Updates once a snapshot was read and compared.
PageOutcome DecideOutcome(std::string_view normalized, std::string_view oldText,
                          std::string_view changeText);

// Everything a page check found. It owns its text, so it can be moved and
// kept freely; the segments are cut from `normalized` on request.
struct PageCheckResult {
    std::string normalized;
    std::optional<std::string> snapshotKey;  // nullopt exactly with NoSnapshotKey
    PageOutcome outcome = PageOutcome::NoSnapshotKey;
    std::string changeText;  // empty unless Updates
    FileFailure failure;     // with SnapshotUnreadable

    // Views into `normalized`: valid while it is neither changed nor destroyed.
    std::vector<std::string_view> Segments() const { return SplitSegments(normalized); }
};

// Where a page check finds the old text of a page: given the page's
// snapshot key, the snapshot read back as ReadOldText gives it.
using OldTextSource = std::function<OldTextRead(std::string_view key)>;

// The page check, the one sequence every caller runs: splits, finds the
// key, reads the old text from `readOldText` and compares. The text is taken
// over, not copied, and comes back in the result.
PageCheckResult AnalysePage(std::string normalized, const OldTextSource& readOldText);

// The page check against the snapshot files in `appDir`. Reads files,
// writes none.
PageCheckResult AnalysePage(std::string normalized, const std::filesystem::path& appDir);

// Creates or replaces the snapshot of `key` with `normalized` + CR LF. Writes
// a temporary file in the same folder and renames it over the old one, so a
// failure leaves the previous snapshot as it was. The new file can always be
// read and written by its owner.
IoResult SaveSnapshot(const std::filesystem::path& appDir, std::string_view key,
                      std::string_view normalized);

// SaveSnapshot in two steps, for a snapshot that must wait for the update
// record: the new snapshot complete on the disk beside the old one, then put
// in the old one's place.
PreparedFile PrepareSnapshot(const std::filesystem::path& appDir, std::string_view key,
                             std::string_view normalized);
IoResult PutSnapshotInPlace(const PreparedFile& prepared, const std::filesystem::path& appDir,
                            std::string_view key);

}  // namespace hx
