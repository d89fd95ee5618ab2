// A marker is a lock file, "objects/<scope>/<encoded name>.lock" under the machine root, that its
// holder keeps locked (flock, exclusive) for as long as it holds the marker. The kernel drops the
// lock when the holder's descriptor goes, so a holder that dies gives the marker up. Lock files are
// never removed: removing one would let a newcomer lock a fresh file while the old one is held.
//
// "objects" and the scope folders are shared by every account, like /tmp (sticky and
// world-writable), so every step below them refuses symbolic links and anything but a regular file.

#include "platform/instance_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "named_object_folders.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

constexpr mode_t kLockFileMode = 0644;

// Opens the lock file for locking. O_NONBLOCK keeps a planted FIFO from hanging the open; only a
// regular file is taken.
UniqueFd OpenLockFileAt(int folder, const std::string& name, bool create) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (;;) {
        // An existing file is opened without O_CREAT: the kernel may refuse O_CREAT on another
        // account's file in a sticky folder (fs.protected_regular).
        UniqueFd fd(::openat(folder, name.c_str(), kFlags));
        if (!fd.valid()) {
            if (errno != ENOENT) ThrowErrno(errno, "open instance marker", name);
            if (!create) return fd;
            fd = UniqueFd(::openat(folder, name.c_str(), kFlags | O_CREAT | O_EXCL, kLockFileMode));
            if (!fd.valid()) {
                if (errno == EEXIST) continue;
                ThrowErrno(errno, "create instance marker", name);
            }
            // Readable by every account, whatever the umask, so that they can all lock it.
            ::fchmod(fd.get(), kLockFileMode);
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) ThrowErrno(errno, "open instance marker", name);
        if (!S_ISREG(st.st_mode)) {
            throw SystemError(kErrorAccessDenied, "instance marker is not a file: " + name);
        }
        return fd;
    }
}

UniqueFd OpenMarker(std::u16string_view name, bool create) {
    const auto location = detail::LocateNamedObject(name, ".lock", "instance marker");
    const UniqueFd scope = detail::OpenScopeFolder(location, create);
    if (!scope.valid()) return UniqueFd();
    UniqueFd fd = OpenLockFileAt(scope.get(), location.fileName, create);
    // A marker of the session that another account made could be held to keep a program away.
    if (fd.valid() && !detail::IsTrustedObjectFile(location, fd.get())) {
        throw SystemError(kErrorAccessDenied,
                          "instance marker made by another account: " + location.fileName);
    }
    return fd;
}

bool TryLock(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) ThrowErrno(errno, "lock", "instance marker");
    }
}

// Takes the marker. IsMarkerHeld tests a marker by taking a shared lock for a moment; a holder's
// exclusive lock is what counts, so a taker that only meets testers tries again.
bool TakeMarker(int fd) {
    constexpr int kAttempts = 200;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (TryLock(fd, LOCK_EX)) return true;
        if (!TryLock(fd, LOCK_SH)) return false;  // an exclusive holder
        ::flock(fd, LOCK_UN);
        timespec pause{0, 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

InstanceMarker::InstanceMarker(const std::u16string& name) {
    UniqueFd fd = OpenMarker(name, true);
    if (TakeMarker(fd.get())) {
        fd_ = fd.release();
        held_ = true;
    }
}

InstanceMarker::~InstanceMarker() {
    if (fd_ >= 0) ::close(fd_);
}

bool IsMarkerHeld(const std::u16string& name) {
    const UniqueFd fd = OpenMarker(name, false);
    if (!fd.valid()) return false;
    if (!TryLock(fd.get(), LOCK_SH)) return true;
    ::flock(fd.get(), LOCK_UN);
    return false;
}

}  // namespace tarvos::platform
