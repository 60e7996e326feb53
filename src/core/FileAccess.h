#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/IoResult.h"

namespace hx {

// Whole-file reading and the careful writes the data files need. Every
// failure comes back as a value: the file, what was being done and why.

// One version of a file, told apart without reading it: which file it is
// (device and inode), its size, and when its content and its inode last
// changed, in nanoseconds. A write, a rename over it or a change of its
// permissions all give another stamp (within the file system clock's step).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` as it is now; none when it cannot be
// looked at.
std::optional<FileStamp> StampOfFile(const std::filesystem::path& path);

struct FileContent {
    enum class Status { Loaded, Missing, Failed };
    Status status = Status::Missing;
    std::string bytes;
    FileFailure failure;  // set when Failed
    FileStamp stamp;      // when Loaded: the file as opened, before it was read
};

// Missing only when the file does not exist; a folder, a pipe, a device or a
// file that cannot be read is Failed, at once (opening never waits). Holds
// the file's size in memory, once.
FileContent ReadWholeFile(const std::filesystem::path& path);

// Appends `bytes` in one go, creating the file when missing. With OnNewLine
// the bytes begin on a line of their own even when the file ends inside a
// line (a record cut short by a crash): CR LF goes first, or LF after a lone
// CR. When the write fails part-way the file is cut back to its former
// length, so a failed append leaves the file exactly as it was. The bytes
// are on the disk when it returns. A symbolic link in the file's place is
// refused, never written through; a new file is readable by its owner only,
// and an existing one that others could read is narrowed to its owner.
enum class AppendStart { AsIs, OnNewLine };
IoResult AppendToFile(const std::filesystem::path& path, std::string_view bytes,
                      AppendStart start = AppendStart::AsIs);

// Creates a file that must not exist yet (readable by its owner only) and
// writes `bytes`. An existing file, or a link, is never touched; a file left incomplete by a failed
// write is removed.
IoResult CreateNewFile(const std::filesystem::path& path, std::string_view bytes);

// Replaces the whole file through a temporary file in the same folder and a
// rename, so the old content stays intact until the new one is complete. A
// symbolic link in the file's place is replaced itself, never written
// through. The new file is readable and writable by its owner only (an
// execute bit of the owner carries over); an existing pipe, device or folder
// of that name is refused and left alone. Temporary names are random and
// retried, so no leftover of an earlier run can stand in the way.
IoResult ReplaceFile(const std::filesystem::path& path, std::string_view bytes,
                     FileAction failedAction = FileAction::Update);
// The same, with the new content given as pieces written one after the
// other (a large text and its line end need not be joined first).
IoResult ReplaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                     FileAction failedAction = FileAction::Update);

// ReplaceFile in two steps, for a replacement that must wait for another
// write: the new content complete and on the disk in a temporary file...
struct PreparedFile {
    IoResult result;
    std::filesystem::path temp;  // set when result is ok
};
PreparedFile PrepareReplacement(const std::filesystem::path& path, std::string_view bytes,
                                FileAction failedAction = FileAction::Update);
PreparedFile PrepareReplacement(const std::filesystem::path& path,
                                std::span<const std::string_view> pieces,
                                FileAction failedAction = FileAction::Update);
// ... then put in the file's place by a rename (the temporary file is
// removed when that fails).
IoResult PutInPlace(const std::filesystem::path& temp, const std::filesystem::path& path,
                    FileAction failedAction = FileAction::Update);

// Flushes a folder's entries (renames, new names) to the disk; 0 or the
// error number.
int SyncFolder(const std::filesystem::path& folder);

// True for the names of ReplaceFile's temporary files.
bool IsTemporaryFileName(std::string_view name);

// Removes the temporary files that a run ended between writing and renaming
// left in `folder`: regular files of our naming only. Meant for start-up,
// while no other copy of the program runs; a failure is no error.
void RemoveStaleTemporaryFiles(const std::filesystem::path& folder);

}  // namespace hx
