#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/IoResult.h"

namespace hx {

// Whole-file reading and the careful writes the data files need. Every
// failure comes back as words the user can be shown: the file and the reason.

struct FileContent {
    enum class Status { Loaded, Missing, Failed };
    Status status = Status::Missing;
    std::string bytes;
    std::string error;  // set when Failed
};

// Missing only when the file does not exist; a folder, a device or a file
// that cannot be read is Failed.
FileContent ReadWholeFile(const std::filesystem::path& path);

// Appends `bytes` in one go, creating the file when missing. When the write
// fails part-way the file is cut back to its former length, so a failed
// append leaves the file exactly as it was.
IoResult AppendToFile(const std::filesystem::path& path, std::string_view bytes);

// Creates a file that must not exist yet and writes `bytes`. An existing file
// is never touched; a file left incomplete by a failed write is removed.
IoResult CreateNewFile(const std::filesystem::path& path, std::string_view bytes);

// Replaces the whole file through a temporary file in the same folder and a
// rename, so the old content stays intact until the new one is complete. A
// symbolic link is followed and kept; the mode of an existing file is kept.
inline constexpr std::string_view kCouldNotWrite = "更新できませんでした";
IoResult ReplaceFile(const std::filesystem::path& path, std::string_view bytes,
                     std::string_view failedAction = kCouldNotWrite);

// "「<file>」を<action>（<reason>）" for a system error number; `action` is
// a phrase such as "読み込めませんでした".
std::string DescribeFileFailure(const std::filesystem::path& path, std::string_view action,
                                int errorNumber);

}  // namespace hx
