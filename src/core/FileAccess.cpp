#include "core/FileAccess.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/BigBuffers.h"

namespace hx {
namespace {

// Closes on every path out, retrying nothing: a close failure is reported by
// the caller that needs it through Close().
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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
    int fd_ = -1;
};

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A data file opened for use: open() never waits (a pipe without a partner
// would hold the window for ever), and anything but a regular file is
// refused before a byte moves; then the descriptor blocks as usual.
struct OpenedFile {
    FileDescriptor fd;
    struct stat info {};
    int error = 0;  // open or fstat failed with this
    bool notRegular = false;
    bool isFolder = false;
};

void OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode, OpenedFile& file) {
    const int fd = OpenRetrying(path.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) {
        file.error = errno;
        return;
    }
    FileDescriptor owned(fd);
    if (::fstat(fd, &file.info) != 0) {
        file.error = errno;
        return;
    }
    if (!S_ISREG(file.info.st_mode)) {
        file.notRegular = true;
        file.isFolder = S_ISDIR(file.info.st_mode);
        return;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        file.error = errno;
        return;
    }
    file.fd = std::move(owned);
}

// Data files are the user's alone: the log and the snapshots hold page text
// and addresses, the settings and the list what the user typed.
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

IoResult SystemFailure(const std::filesystem::path& path, FileAction action, int errorNumber) {
    return IoResult::Failure({path, action, FileProblem::SystemError, errorNumber});
}

// A folder is told as such; any other file that is not a regular one (a
// pipe, a socket, a device) by what it is not.
IoResult NotRegularFailure(const std::filesystem::path& path, FileAction action, bool isFolder) {
    if (isFolder) return SystemFailure(path, action, EISDIR);
    return IoResult::Failure({path, action, FileProblem::NotRegularFile, 0});
}

IoResult OpenFailure(const std::filesystem::path& path, FileAction action, const OpenedFile& file) {
    if (file.notRegular) return NotRegularFailure(path, action, file.isFolder);
    return SystemFailure(path, action, file.error);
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

// What must go before an appended text so that it starts a line of its own:
// nothing after a line end or in an empty file, LF after a lone CR, CR LF
// after text.
std::string_view LineStartFor(int fd, off_t size) {
    if (size == 0) return {};
    char last = 0;
    // Without read access to the file there is no telling; add nothing.
    if (::pread(fd, &last, 1, size - 1) != 1) return {};
    if (last == '\n') return {};
    return last == '\r' ? "\n" : "\r\n";
}

constexpr std::string_view kTemporaryPrefix = ".~hx-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// Sixteen hex digits from the kernel's random source: a name that no other
// run, with whatever process id, can have picked before.
std::string RandomSuffix() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<std::uint64_t> fallback{0};
        bits = static_cast<std::uint64_t>(
                   std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(::getpid()) << 40) ^
               (fallback++ * 0x9E3779B97F4A7C15ull);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    for (char& c : text) {
        c = kHex[bits & 15];
        bits >>= 4;
    }
    return text;
}

// Creates a temporary file of ours in `folder`, trying new names while one is
// taken. -1 with errno set when none could be made.
int CreateTemporaryFile(const std::filesystem::path& folder, std::filesystem::path& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder /
               (std::string(kTemporaryPrefix) + RandomSuffix() + std::string(kTemporarySuffix));
        const int fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, kOwnerOnly);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

std::int64_t Nanoseconds(const timespec& time) {
    return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

FileStamp StampOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), Nanoseconds(info.st_mtim),
            Nanoseconds(info.st_ctim)};
}

}  // namespace

std::optional<FileStamp> StampOfFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return StampOf(info);
}

FileContent ReadWholeFile(const std::filesystem::path& path) {
    FileContent result;
    OpenedFile file;
    OpenRegularFile(path, O_RDONLY, 0, file);
    if (!file.fd.IsOpen()) {
        if (file.error == ENOENT) return result;  // Missing
        result.status = FileContent::Status::Failed;
        result.failure = OpenFailure(path, FileAction::Read, file).failure;
        return result;
    }
    // Read straight into the string: the file's size, and never a second
    // copy of it.
    std::string bytes;
    std::size_t expected = static_cast<std::size_t>(file.info.st_size);
    ReserveBig(bytes, expected + 1);
    bytes.resize(expected + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + bytes.size() / 2 + 65536);
        ssize_t n = ::read(file.fd.Get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = FileContent::Status::Failed;
            result.failure = SystemFailure(path, FileAction::Read, errno).failure;
            return result;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    if (bytes.capacity() > filled + filled / 8 + 4096) bytes.shrink_to_fit();
    result.status = FileContent::Status::Loaded;
    result.bytes = std::move(bytes);
    result.stamp = StampOf(file.info);
    return result;
}

IoResult AppendToFile(const std::filesystem::path& path, std::string_view bytes,
                      AppendStart start) {
    OpenedFile file;
    // Reading the last byte needs read access as well.
    // A link in the file's place may lead anywhere: never written through.
    const int access = start == AppendStart::OnNewLine ? O_RDWR : O_WRONLY;
    OpenRegularFile(path, access | O_APPEND | O_CREAT | O_NOFOLLOW, kOwnerOnly, file);
    if (file.error == EACCES && access == O_RDWR) {
        file = OpenedFile{};
        OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, kOwnerOnly, file);
    }
    if (file.error == ELOOP) {
        return IoResult::Failure({path, FileAction::Update, FileProblem::SymbolicLink, 0});
    }
    if (!file.fd.IsOpen()) {
        return OpenFailure(path, FileAction::Update, file);
    }
    const int fd = file.fd.Get();
    const off_t size = file.info.st_size;
    // A file other users could read before is narrowed to its owner; a
    // file of another owner cannot be, and is written all the same.
    if ((file.info.st_mode & 077) != 0) (void)::fchmod(fd, file.info.st_mode & 0700);
    int error = 0;
    if (start == AppendStart::OnNewLine) error = WriteAll(fd, LineStartFor(fd, size));
    if (error == 0) error = WriteAll(fd, bytes);
    // On the disk before anything is done on the strength of it.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error != 0) {
        // Take back what did get written, so no half line is left behind.
        [[maybe_unused]] int ignored = ::ftruncate(fd, size);
        return SystemFailure(path, FileAction::Update, error);
    }
    if (int closeError = file.fd.Close(); closeError != 0) {
        return SystemFailure(path, FileAction::Update, closeError);
    }
    return IoResult::Success();
}

IoResult CreateNewFile(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL never opens an existing file of any kind, a pipe included.
    FileDescriptor fd(OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, kOwnerOnly));
    if (!fd.IsOpen()) return SystemFailure(path, FileAction::Create, errno);
    int error = WriteAll(fd.Get(), bytes);
    if (int closeError = fd.Close(); error == 0) error = closeError;
    if (error != 0) {
        ::unlink(path.c_str());  // ours, and incomplete
        return SystemFailure(path, FileAction::Create, error);
    }
    return IoResult::Success();
}

PreparedFile PrepareReplacement(const std::filesystem::path& path, std::string_view bytes,
                                FileAction failedAction) {
    return PrepareReplacement(path, std::span<const std::string_view>(&bytes, 1), failedAction);
}

PreparedFile PrepareReplacement(const std::filesystem::path& path,
                                std::span<const std::string_view> pieces, FileAction failedAction) {
    PreparedFile prepared;
    // Only a regular file is ours to replace; a pipe, a device or a folder of
    // that name stays as it is. A symbolic link is replaced itself, never
    // written through: it may lead anywhere.
    struct stat old {};
    const bool hadFile = ::lstat(path.c_str(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
        prepared.result = NotRegularFailure(path, failedAction, S_ISDIR(old.st_mode));
        return prepared;
    }

    // A short name of its own in the same folder, so that a name close to
    // the length limit still works and the rename stays on one file system.
    FileDescriptor fd(CreateTemporaryFile(path.parent_path(), prepared.temp));
    if (!fd.IsOpen()) {
        prepared.temp.clear();
        prepared.result = SystemFailure(path, failedAction, errno);
        return prepared;
    }

    // Readable by its owner only; an owner's execute bit carries over, and
    // the owner can always read and write it: a snapshot the program cannot
    // read back is useless.
    const mode_t mode =
        hadFile && S_ISREG(old.st_mode) ? (old.st_mode & 0700) | kOwnerOnly : kOwnerOnly;
    int error = ::fchmod(fd.Get(), mode) == 0 ? 0 : errno;
    for (std::string_view piece : pieces) {
        if (error == 0) error = WriteAll(fd.Get(), piece);
    }
    if (error == 0 && ::fsync(fd.Get()) != 0) error = errno;
    if (int closeError = fd.Close(); error == 0) error = closeError;
    if (error != 0) {
        ::unlink(prepared.temp.c_str());
        prepared.temp.clear();
        prepared.result = SystemFailure(path, failedAction, error);
    }
    return prepared;
}

IoResult PutInPlace(const std::filesystem::path& temp, const std::filesystem::path& path,
                    FileAction failedAction) {
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return SystemFailure(path, failedAction, error);
    }
    return IoResult::Success();
}

IoResult ReplaceFile(const std::filesystem::path& path, std::string_view bytes,
                     FileAction failedAction) {
    return ReplaceFile(path, std::span<const std::string_view>(&bytes, 1), failedAction);
}

IoResult ReplaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                     FileAction failedAction) {
    PreparedFile prepared = PrepareReplacement(path, pieces, failedAction);
    if (!prepared.result) return prepared.result;
    return PutInPlace(prepared.temp, path, failedAction);
}

int SyncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd.IsOpen()) return errno;
    return ::fsync(fd.Get()) == 0 ? 0 : errno;
}

bool IsTemporaryFileName(std::string_view name) {
    // ".~hx-" + at least one character + ".tmp": both the names of today and
    // the process-id names of earlier versions.
    return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
           name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

void RemoveStaleTemporaryFiles(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec) return;
    for (const std::filesystem::directory_entry& entry : entries) {
        // Only regular files of our naming: a link or a folder was not made
        // by us.
        if (!IsTemporaryFileName(entry.path().filename().string())) continue;
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace hx
