// A marker is a lock file, "objects/<scope>/<encoded name>.lock" under the machine root, that its
// holder keeps locked (flock, exclusive) for as long as it holds the marker. The kernel drops the
// lock when the holder's descriptor goes, so a holder that dies gives the marker up. Lock files are
// never removed: removing one would let a newcomer lock a fresh file while the old one is held.
//
// "objects" and the scope folders are shared by every account, like /tmp (sticky and
// world-writable), so every step below them refuses symbolic links and anything but a regular file.

#include "platform/instance_marker.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/accounts.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "unique_fd.h"

namespace tarvos::platform {
namespace {

constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kLockFileMode = 0644;
// Longer encoded names are shortened to a prefix and a digest of the whole name, well below the
// file system's limit on a name.
constexpr size_t kMaxEncodedName = 160;
constexpr size_t kKeptPrefix = 96;

struct MarkerLocation {
    std::string scope;     // "Global" or "Session<N>"
    std::string fileName;  // "<encoded name>.lock"
};

bool IsPlain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string HexDigest(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    ::SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Every byte outside [A-Za-z0-9._-] becomes %XX, so no name holds a separator and, with the
// ".lock" ending, none is "." or "..". Names differing only in case stay different, as Windows
// object names do.
std::string EncodeName(std::u16string_view name) {
    const std::string utf8 = WideToUtf8(name);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : utf8) {
        if (IsPlain(c)) {
            encoded.push_back(char(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 15]);
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        // Cut before a partial %XX; '~' never appears in an encoded name, so a shortened name
        // cannot equal a short one.
        size_t keep = kKeptPrefix;
        if (encoded[keep - 1] == '%')
            keep -= 1;
        else if (encoded[keep - 2] == '%')
            keep -= 2;
        encoded = encoded.substr(0, keep) + "~" + HexDigest(utf8);
    }
    return encoded + ".lock";
}

MarkerLocation LocationOf(std::u16string_view name) {
    constexpr std::u16string_view kGlobal = u"Global\\";
    constexpr std::u16string_view kLocal = u"Local\\";
    MarkerLocation location;
    if (name.starts_with(kGlobal)) {
        name.remove_prefix(kGlobal.size());
        location.scope = "Global";
    } else {
        if (name.starts_with(kLocal)) name.remove_prefix(kLocal.size());
        location.scope = "Session" + std::to_string(CurrentSessionId());
    }
    if (name.empty()) {
        throw SystemError(kErrorInvalidName, "instance marker without a name");
    }
    location.fileName = EncodeName(name);
    return location;
}

// Folders are opened as paths only: an account must be able to pass through the machine root
// without being able to list it.
UniqueFd OpenFolderAt(int parent, const std::string& name) {
    return UniqueFd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens a shared folder, making it (sticky and world-writable) when it is missing.
UniqueFd OpenSharedFolderAt(int parent, const std::string& name, const std::string& shown) {
    if (::mkdirat(parent, name.c_str(), kSharedFolderMode) == 0) {
        // The process's umask took bits away; the folder is new and ours, so put them back.
        ::fchmodat(parent, name.c_str(), kSharedFolderMode, 0);
    } else if (errno != EEXIST) {
        ThrowErrno(errno, "create folder", shown);
    }
    UniqueFd folder = OpenFolderAt(parent, name);
    if (!folder.valid()) ThrowErrno(errno, "open folder", shown);
    return folder;
}

UniqueFd OpenRoot() {
    const auto root = MachineRoot();
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) ThrowErrno(errno, "open machine root", root.string());
    return fd;
}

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
    const MarkerLocation location = LocationOf(name);
    const UniqueFd root = OpenRoot();
    if (create) {
        const UniqueFd objects = OpenSharedFolderAt(root.get(), "objects", "objects");
        const UniqueFd scope =
            OpenSharedFolderAt(objects.get(), location.scope, "objects/" + location.scope);
        return OpenLockFileAt(scope.get(), location.fileName, true);
    }
    const UniqueFd objects = OpenFolderAt(root.get(), "objects");
    if (!objects.valid()) {
        if (errno == ENOENT) return UniqueFd();
        ThrowErrno(errno, "open folder", "objects");
    }
    const UniqueFd scope = OpenFolderAt(objects.get(), location.scope);
    if (!scope.valid()) {
        if (errno == ENOENT) return UniqueFd();
        ThrowErrno(errno, "open folder", "objects/" + location.scope);
    }
    return OpenLockFileAt(scope.get(), location.fileName, false);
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
