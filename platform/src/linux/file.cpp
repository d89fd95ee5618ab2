#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// Where the attribute word lives; a file system without user attributes keeps only what the mode
// bits and the name show.
constexpr const char* kAttributeXattr = "user.tarvos.attributes";

// Sharing lives in open-file-description locks on single bytes far beyond any real data, so every
// File of the machine sees it and a process that dies lets go of it. An open File holds a shared
// lock on the byte of each kind of access it has and of each kind it does not share. A new opener
// is refused when it wants an access that an open File does not share, or does not share an access
// that an open File has. The check and the taking of the locks are one step under a whole-file
// flock, which no File keeps beyond its open.
constexpr off_t kShareLockBase = std::numeric_limits<off_t>::max() - 16;
enum ShareLockByte : off_t { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3 };

// Whether another open file holds the byte (our own description holds nothing yet).
bool ShareLockHeld(int fd, ShareLockByte byte, const fs::path& path) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) ThrowErrno(errno, "lock", path.string());
    return lock.l_type != F_UNLCK;
}

void TakeShareLock(int fd, ShareLockByte byte, const fs::path& path) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) ThrowErrno(errno, "lock", path.string());
}

// Serialises the sharing check of concurrent openers of one file. It is held for microseconds;
// should something outside this layer hold it for long, the open gives up as a sharing violation.
class OpenGuard {
public:
    OpenGuard(int fd, const fs::path& path) : fd_(fd) {
        for (int attempt = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0; ++attempt) {
            const int err = errno;
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK) ThrowErrno(err, "lock", path.string());
            if (attempt >= 2000) {
                throw SystemError(kErrorSharingViolation, "open " + path.string() + ": in use");
            }
            ::usleep(1000);
        }
    }
    ~OpenGuard() { ::flock(fd_, LOCK_UN); }
    OpenGuard(const OpenGuard&) = delete;
    OpenGuard& operator=(const OpenGuard&) = delete;

private:
    int fd_;
};

void ClaimSharing(int fd, Access access, uint32_t share, const fs::path& path) {
    const bool writes = access == Access::kReadWrite;
    const bool sharesRead = (share & kShareRead) != 0;
    const bool sharesWrite = (share & kShareWrite) != 0;

    OpenGuard guard(fd, path);
    const bool refused = ShareLockHeld(fd, kDeniesRead, path) ||
                         (writes && ShareLockHeld(fd, kDeniesWrite, path)) ||
                         (!sharesRead && ShareLockHeld(fd, kHasRead, path)) ||
                         (!sharesWrite && ShareLockHeld(fd, kHasWrite, path));
    if (refused) {
        throw SystemError(kErrorSharingViolation, "open " + path.string() + ": in use");
    }
    TakeShareLock(fd, kHasRead, path);
    if (writes) TakeShareLock(fd, kHasWrite, path);
    if (!sharesRead) TakeShareLock(fd, kDeniesRead, path);
    if (!sharesWrite) TakeShareLock(fd, kDeniesWrite, path);
}

// A name that is missing is "file not found" when its folder exists, else "path not found".
uint32_t MissingNameError(const fs::path& path) {
    const fs::path folder = path.parent_path();
    if (folder.empty()) return kErrorFileNotFound;
    struct stat st {};
    return (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kErrorFileNotFound
                                                                     : kErrorPathNotFound;
}

FileStatus StatusFrom(const struct stat& st) {
    FileStatus status;
    if (S_ISREG(st.st_mode)) {
        status.kind = FileStatus::Kind::kFile;
    } else if (S_ISDIR(st.st_mode)) {
        status.kind = FileStatus::Kind::kFolder;
    } else if (S_ISLNK(st.st_mode)) {
        status.kind = FileStatus::Kind::kLink;
    } else if (S_ISSOCK(st.st_mode)) {
        status.kind = FileStatus::Kind::kSocket;
    }
    status.owner = uint32_t(st.st_uid);
    status.mode = uint32_t(st.st_mode & 07777);
    status.size = uint64_t(st.st_size);
    status.device = uint64_t(st.st_dev);
    status.inode = uint64_t(st.st_ino);
    status.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + int64_t(st.st_ctim.tv_nsec);
    return status;
}

// Writing through a File opened for reading only is refused access, as on Windows.
[[noreturn]] void ThrowWriteError(int err) {
    if (err == EBADF) throw SystemError(kErrorAccessDenied, "write: not open for writing");
    ThrowErrno(err, "write", "file");
}

}  // namespace

File File::Open(const fs::path& path, Access access, uint32_t share, Creation creation) {
    int flags = O_CLOEXEC | (access == Access::kRead ? O_RDONLY : O_RDWR);
    if (creation == Creation::kCreateNew) {
        flags |= O_CREAT | O_EXCL;
    }
    UniqueFd fd(::open(path.c_str(), flags, 0666));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ENOENT) {
            throw SystemError(MissingNameError(path), "open " + path.string() + ": not found");
        }
        ThrowErrno(err, "open", path.string());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw SystemError(kErrorAccessDenied, "open " + path.string() + ": is a folder");
    }
    ClaimSharing(fd.get(), access, share, path);
    return File(std::move(fd));
}

size_t File::Read(std::span<std::byte> buffer) {
    size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t n = ::read(fd_.get(), buffer.data() + total, buffer.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            throw SystemError(err == EIO ? kErrorReadFault : WinErrorFromErrno(err), "read failed");
        }
        if (n == 0) break;
        total += size_t(n);
    }
    return total;
}

void File::Write(std::span<const std::byte> data) {
    size_t total = 0;
    while (total < data.size()) {
        const ssize_t n = ::write(fd_.get(), data.data() + total, data.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowWriteError(errno);
        }
        if (n == 0) throw SystemError(kErrorWriteFault, "write made no progress");
        total += size_t(n);
    }
}

size_t File::ReadAt(uint64_t offset, std::span<std::byte> buffer) {
    size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t n =
            ::pread(fd_.get(), buffer.data() + total, buffer.size() - total, off_t(offset + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "read", "file");
        }
        if (n == 0) break;
        total += size_t(n);
    }
    return total;
}

void File::WriteAt(uint64_t offset, std::span<const std::byte> data) {
    size_t total = 0;
    while (total < data.size()) {
        const ssize_t n =
            ::pwrite(fd_.get(), data.data() + total, data.size() - total, off_t(offset + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowWriteError(errno);
        }
        if (n == 0) throw SystemError(kErrorWriteFault, "write made no progress");
        total += size_t(n);
    }
}

void File::Seek(uint64_t offset) {
    if (::lseek(fd_.get(), off_t(offset), SEEK_SET) < 0) ThrowErrno(errno, "seek", "file");
}

uint64_t File::SeekToEnd() {
    const off_t pos = ::lseek(fd_.get(), 0, SEEK_END);
    if (pos < 0) ThrowErrno(errno, "seek", "file");
    return uint64_t(pos);
}

uint64_t File::Position() const {
    const off_t pos = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (pos < 0) ThrowErrno(errno, "seek", "file");
    return uint64_t(pos);
}

uint64_t File::Size() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) ThrowErrno(errno, "stat", "file");
    return uint64_t(st.st_size);
}

void File::SyncData() {
    if (::fdatasync(fd_.get()) != 0) ThrowErrno(errno, "sync", "file");
}

FileStatus File::Status() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) ThrowErrno(errno, "stat", "file");
    return StatusFrom(st);
}

void File::SetMode(uint32_t mode) {
    if (::fchmod(fd_.get(), mode_t(mode)) != 0) ThrowErrno(errno, "chmod", "file");
}

File File::OpenOwn(const fs::path& path, uint32_t how, uint32_t mode) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    if ((how & kOwnReadWrite) != 0) {
        flags |= O_RDWR;
    } else if ((how & kOwnWrite) != 0) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if ((how & kOwnCreateNew) != 0) {
        flags |= O_CREAT | O_EXCL;
    } else if ((how & kOwnCreate) != 0) {
        flags |= O_CREAT;
    }
    if ((how & kOwnAppend) != 0) flags |= O_APPEND;
    if ((how & kOwnNonBlocking) != 0) flags |= O_NONBLOCK;
    UniqueFd fd(::open(path.c_str(), flags, mode_t(mode)));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ENOENT) {
            throw SystemError(MissingNameError(path), "open " + path.string() + ": not found");
        }
        ThrowErrno(err, "open", path.string());
    }
    return File(std::move(fd));
}

std::optional<uint32_t> GetFileAttributes(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    uint32_t word = 0;
    uint8_t stored[4];
    if (::getxattr(path.c_str(), kAttributeXattr, stored, sizeof stored) == sizeof stored) {
        word = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 |
               uint32_t(stored[3]) << 24;
    } else if (path.filename().string().starts_with('.')) {
        word = kAttrHidden;
    }
    // The mode bits are the truth about writing and about folders.
    word &= ~(kAttrReadOnly | kAttrDirectory | kAttrNormal);
    if ((st.st_mode & S_IWUSR) == 0) word |= kAttrReadOnly;
    if (S_ISDIR(st.st_mode)) word |= kAttrDirectory;
    return word == 0 ? kAttrNormal : word;
}

bool SetFileAttributes(const fs::path& path, uint32_t attributes, uint32_t* error) {
    auto fail = [&](int err) {
        if (error != nullptr) *error = WinErrorFromErrno(err);
        return false;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(errno);

    const uint32_t word = (attributes & ~kAttrDirectory) == kAttrNormal
                              ? kAttrNormal
                              : attributes & ~(kAttrNormal | kAttrDirectory);
    const uint8_t stored[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                               uint8_t(word >> 24)};
    auto storeWord = [&]() -> bool {
        if (::setxattr(path.c_str(), kAttributeXattr, stored, sizeof stored, 0) == 0) return true;
        // Without user attributes the word is carried by the mode bits alone.
        return errno == ENOTSUP || errno == EPERM;
    };

    const bool readOnly = (word & kAttrReadOnly) != 0;
    const mode_t original = st.st_mode & 07777;
    const mode_t wanted = readOnly ? mode_t(original & ~0222) : mode_t(original | S_IWUSR);
    // Only an owner who may write the file may write its attributes: a file that is read-only now
    // is opened up for the store, then given its final mode.
    mode_t mode = original;
    if ((mode & S_IWUSR) == 0) {
        if (::chmod(path.c_str(), mode | S_IWUSR) != 0) return fail(errno);
        mode |= S_IWUSR;
    }
    if (!storeWord()) {
        const int err = errno;
        if (mode != original) ::chmod(path.c_str(), original);
        return fail(err);
    }
    if (mode != wanted && ::chmod(path.c_str(), wanted) != 0) return fail(errno);
    if (error != nullptr) *error = kErrorSuccess;
    return true;
}

std::optional<uint64_t> FreeBytesAvailable(const fs::path& path) {
    fs::path probe = path.empty() ? fs::current_path() : fs::absolute(path);
    for (;;) {
        struct statvfs vfs {};
        if (::statvfs(probe.c_str(), &vfs) == 0) {
            return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize);
        }
        if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
        if (!probe.has_relative_path()) return std::nullopt;
        probe = probe.parent_path();
    }
}

bool FileExists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<FileStatus> StatusOf(const fs::path& path, bool followLinks) {
    struct stat st {};
    const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        ThrowErrno(errno, "stat", path.string());
    }
    return StatusFrom(st);
}

bool MakeFolder(const fs::path& folder, uint32_t mode) {
    if (::mkdir(folder.c_str(), mode_t(mode)) == 0) return true;
    if (errno == EEXIST) return false;
    ThrowErrno(errno, "make folder", folder.string());
}

void SetFileMode(const fs::path& path, uint32_t mode) {
    if (::chmod(path.c_str(), mode_t(mode)) != 0) ThrowErrno(errno, "chmod", path.string());
}

WholeFileLock::WholeFileLock(const File& file) : fd_(file.NativeHandle()) {
    Take("file");
}

WholeFileLock::WholeFileLock(const fs::path& path)
    : owned_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)),
      fd_(owned_.get()) {
    if (!owned_.valid()) ThrowErrno(errno, "open", path.string());
    Take(path.string());
}

void WholeFileLock::Take(const std::string& name) {
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) ThrowErrno(errno, "lock", name);
    }
}

WholeFileLock::~WholeFileLock() {
    ::flock(fd_, LOCK_UN);
}

bool DeleteFile(const fs::path& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tarvos::platform
