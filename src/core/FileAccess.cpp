#include "core/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace hx {
namespace {

// Reasons in the program's own words for the failures a user can do
// something about; anything else keeps the system's wording.
std::string ReasonText(int errorNumber) {
    switch (errorNumber) {
        case EACCES:
        case EPERM:
            return "アクセスする権限がありません";
        case ENOENT:
            return "フォルダが見つかりません";
        case ENOTDIR:
            return "途中にフォルダでないものがあります";
        case EISDIR:
            return "同じ名前のフォルダがあります";
        case EEXIST:
            return "同じ名前のファイルが既にあります";
        case EROFS:
            return "読み取り専用の場所です";
        case ENOSPC:
        case EDQUOT:
            return "ディスクの空きが足りません";
        case EFBIG:
            return "ファイルが大きすぎます";
        case ENAMETOOLONG:
            return "名前が長すぎます";
        default:
            return std::strerror(errorNumber);
    }
}

// Closes on every path out, retrying nothing: a close failure is reported by
// the caller that needs it through Close().
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // 0 on success, else the error number.
    int Close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// 0 when every byte was written, else the error number.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

constexpr std::string_view kCouldNotRead = "読み込めませんでした";
constexpr std::string_view kCouldNotCreate = "作成できませんでした";

}  // namespace

std::string DescribeFileFailure(const std::filesystem::path& path, std::string_view action,
                                int errorNumber) {
    std::string text = "「" + path.string() + "」を";
    text += action;
    text += "（" + ReasonText(errorNumber) + "）";
    return text;
}

FileContent ReadWholeFile(const std::filesystem::path& path) {
    FileContent result;
    FileDescriptor fd(OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK));
    if (!fd.IsOpen()) {
        if (errno == ENOENT) return result;  // Missing
        result.status = FileContent::Status::Failed;
        result.error = DescribeFileFailure(path, kCouldNotRead, errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        result.status = FileContent::Status::Failed;
        result.error = DescribeFileFailure(path, kCouldNotRead, errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        // A folder, pipe or device of that name is not our file; reading a
        // pipe could also wait for ever.
        result.status = FileContent::Status::Failed;
        result.error =
            DescribeFileFailure(path, kCouldNotRead, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return result;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = FileContent::Status::Failed;
            result.error = DescribeFileFailure(path, kCouldNotRead, errno);
            return result;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    result.status = FileContent::Status::Loaded;
    result.bytes = std::move(bytes);
    return result;
}

IoResult AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor fd(OpenRetrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666));
    if (!fd.IsOpen()) return IoResult::Failure(DescribeFileFailure(path, kCouldNotWrite, errno));
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return IoResult::Failure(DescribeFileFailure(path, kCouldNotWrite, errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return IoResult::Failure(DescribeFileFailure(path, kCouldNotWrite, EINVAL));
    }
    if (int error = WriteAll(fd.Get(), bytes); error != 0) {
        // Take back what did get written, so no half line is left behind.
        [[maybe_unused]] int ignored = ::ftruncate(fd.Get(), info.st_size);
        return IoResult::Failure(DescribeFileFailure(path, kCouldNotWrite, error));
    }
    if (int error = fd.Close(); error != 0) {
        return IoResult::Failure(DescribeFileFailure(path, kCouldNotWrite, error));
    }
    return IoResult::Success();
}

IoResult CreateNewFile(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor fd(OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd.IsOpen()) return IoResult::Failure(DescribeFileFailure(path, kCouldNotCreate, errno));
    int error = WriteAll(fd.Get(), bytes);
    if (int closeError = fd.Close(); error == 0) error = closeError;
    if (error != 0) {
        ::unlink(path.c_str());  // ours, and incomplete
        return IoResult::Failure(DescribeFileFailure(path, kCouldNotCreate, error));
    }
    return IoResult::Success();
}

IoResult ReplaceFile(const std::filesystem::path& path, std::string_view bytes,
                     std::string_view failedAction) {
    // Write where the link points, so the link stays a link.
    std::filesystem::path target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) target = resolved;
    }

    // A short temporary name of its own in the same folder, so that a name
    // close to the length limit still works.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path temp =
        target.parent_path() /
        (".~hx-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");

    FileDescriptor fd(OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd.IsOpen()) return IoResult::Failure(DescribeFileFailure(target, failedAction, errno));

    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        [[maybe_unused]] int ignored = ::fchmod(fd.Get(), old.st_mode & 07777);
    }
    int error = WriteAll(fd.Get(), bytes);
    if (error == 0 && ::fsync(fd.Get()) != 0) error = errno;
    if (int closeError = fd.Close(); error == 0) error = closeError;
    if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return IoResult::Failure(DescribeFileFailure(target, failedAction, error));
    }
    return IoResult::Success();
}

}  // namespace hx
