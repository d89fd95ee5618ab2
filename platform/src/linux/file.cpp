#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// Where the attribute word lives; a file system without user attributes keeps only what the mode
// bits and the name show.
constexpr const char* kAttributeXattr = "user.tarvos.attributes";

// An opener that keeps others from reading, or writes while keeping others from writing, needs the
// file to itself; every other opener shares it.
int LockModeFor(Access access, uint32_t share) {
    const bool othersMayRead = (share & kShareRead) != 0;
    const bool othersMayWrite = (share & kShareWrite) != 0;
    if (!othersMayRead || (access == Access::kReadWrite && !othersMayWrite)) {
        return LOCK_EX;
    }
    return LOCK_SH;
}

}  // namespace

File File::Open(const fs::path& path, Access access, uint32_t share, Creation creation) {
    int flags = O_CLOEXEC | (access == Access::kRead ? O_RDONLY : O_RDWR);
    if (creation == Creation::kCreateNew) {
        flags |= O_CREAT | O_EXCL;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        ThrowErrno(errno, "open", path.string());
    }
    File file(fd);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        throw SystemError(kErrorAccessDenied, "open " + path.string() + ": is a folder");
    }
    if (::flock(fd, LockModeFor(access, share) | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            throw SystemError(kErrorSharingViolation, "open " + path.string() + ": in use");
        }
        ThrowErrno(err, "lock", path.string());
    }
    return file;
}

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() { Close(); }

void File::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

size_t File::Read(std::span<std::byte> buffer) {
    size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t n = ::read(fd_, buffer.data() + total, buffer.size() - total);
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
        const ssize_t n = ::write(fd_, data.data() + total, data.size() - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "write", "file");
        }
        if (n == 0) throw SystemError(kErrorWriteFault, "write made no progress");
        total += size_t(n);
    }
}

size_t File::ReadAt(uint64_t offset, std::span<std::byte> buffer) {
    size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t n =
            ::pread(fd_, buffer.data() + total, buffer.size() - total, off_t(offset + total));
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
            ::pwrite(fd_, data.data() + total, data.size() - total, off_t(offset + total));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "write", "file");
        }
        if (n == 0) throw SystemError(kErrorWriteFault, "write made no progress");
        total += size_t(n);
    }
}

void File::Seek(uint64_t offset) {
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) ThrowErrno(errno, "seek", "file");
}

uint64_t File::SeekToEnd() {
    const off_t pos = ::lseek(fd_, 0, SEEK_END);
    if (pos < 0) ThrowErrno(errno, "seek", "file");
    return uint64_t(pos);
}

uint64_t File::Position() const {
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) ThrowErrno(errno, "seek", "file");
    return uint64_t(pos);
}

uint64_t File::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) ThrowErrno(errno, "stat", "file");
    return uint64_t(st.st_size);
}

void File::SyncData() {
    if (::fdatasync(fd_) != 0) ThrowErrno(errno, "sync", "file");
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
    mode_t mode = st.st_mode & 07777;
    if (readOnly) {
        // Store first: the owner may no longer write attributes once the file is read-only.
        if (!storeWord()) return fail(errno);
        mode &= mode_t(~0222);
        if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) return fail(errno);
    } else {
        mode |= S_IWUSR;
        if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) return fail(errno);
        if (!storeWord()) return fail(errno);
    }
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

bool DeleteFile(const fs::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace tarvos::platform
