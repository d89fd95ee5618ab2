/*
 * Places and opens an account's local-server files. OpenAccountFolder makes and checks the
 * account's folder, and the other functions work relative to the descriptor it returns, never
 * through a path. ConnectToClass and ListenForClass reach a class's socket through that
 * descriptor: the client side refuses a listener run by another account, and the server side
 * replaces a stale socket. LockClassFile takes the per-class lock files by polling a non-blocking
 * flock until a deadline. Errors are thrown as SystemError, while a missing server or a foreign
 * listener comes back as a ConnectResult.
 */
#include "com_socket_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/local_socket.h"
#include "platform/machine_root.h"
#include "platform/win_error.h"

namespace tarvos::platform::com::detail {
namespace {

// World-writable with the sticky bit, so every account can make its own folder in it but not
// remove another's.
constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kAccountFolderMode = 0700;
constexpr int kListenBacklog = 64;
// The pause between tries of a held lock, so a wait in LockClassFile does not spin.
constexpr auto kLockRetry = std::chrono::milliseconds(10);

UniqueFd OpenFolderAt(int parent, const char* name) {
    // O_NOFOLLOW together with O_DIRECTORY makes a symbolic link or a non-folder fail to open
    // here.
    return UniqueFd(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Makes a folder (when missing) with exactly `mode`, past the process's umask.
void MakeFolderAt(int parent, const char* name, mode_t mode, const std::string& shown) {
    // Only a newly made folder is chmodded, because mkdirat's mode is cut by the umask; a folder
    // that already exists keeps whatever mode it has.
    if (::mkdirat(parent, name, mode) == 0) {
        ::fchmodat(parent, name, mode, 0);
    } else if (errno != EEXIST) {
        ThrowErrno(errno, "create folder", shown);
    }
}

sockaddr_un AddressIn(const UniqueFd& folder, const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length depends only on the descriptor number and the name: descriptor 7 with a 42-byte
    // name gives 14 + 1 + 1 + 42 = 58 bytes.
    const std::string path = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
    // The check leaves room for the terminating zero that memcpy copies along.
    if (path.size() >= sizeof address.sun_path) {
        throw SystemError(kErrorFilenameExcedRange, "socket name too long: " + name);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace

UniqueFd OpenAccountFolder() {
    const auto root = MachineRoot();
    // Only the root is opened by path; each step below is opened relative to its parent's
    // descriptor.
    const UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) ThrowErrno(errno, "open machine root", root.string());
    MakeFolderAt(rootFd.get(), "com", kSharedFolderMode, "com");
    const UniqueFd shared = OpenFolderAt(rootFd.get(), "com");
    if (!shared.valid()) ThrowErrno(errno, "open folder", "com");

    // The folder is named by the effective uid, the same id the ownership check below and
    // ConnectToClass compare against.
    const uid_t uid = ::geteuid();
    const std::string name = std::to_string(uid);
    const std::string shown = "com/" + name;
    MakeFolderAt(shared.get(), name.c_str(), kAccountFolderMode, shown);
    UniqueFd folder = OpenFolderAt(shared.get(), name.c_str());
    if (!folder.valid()) {
        // ENOTDIR or ELOOP means the name is a link or not a folder, so it is reported as access
        // denied rather than as an ordinary open error.
        if (errno == ENOTDIR || errno == ELOOP) {
            throw SystemError(kErrorAccessDenied, "not a folder: " + shown);
        }
        ThrowErrno(errno, "open folder", shown);
    }
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) ThrowErrno(errno, "inspect folder", shown);
    // Owner and mode are read from the opened descriptor, so the folder checked is the very one
    // returned.
    if (st.st_uid != uid) {
        throw SystemError(kErrorAccessDenied, shown + " belongs to another account");
    }
    // Only the permission bits are compared; a folder of the account's with any other mode, such
    // as 0755, is set back to 0700.
    if ((st.st_mode & 07777) != kAccountFolderMode &&
        ::fchmodat(shared.get(), name.c_str(), kAccountFolderMode, 0) != 0) {
        ThrowErrno(errno, "close folder", shown);
    }
    return folder;
}

std::string FileNameFor(const Guid& clsid, const char* ending) {
    return FormatGuidUtf8(clsid) + ending;
}

ConnectResult ConnectToClass(const UniqueFd& folder, const Guid& clsid, UniqueFd& out) {
    // out is reset first, so it is invalid on every path except success.
    out.Reset();
    const sockaddr_un address = AddressIn(folder, FileNameFor(clsid, ".sock"));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) ThrowErrno(errno, "create socket", "local server");
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    // Any connect failure, not only a missing socket, counts as no server.
    if (rc != 0) return ConnectResult::kNoServer;
    // The listener's uid decides; fd is then closed as it goes out of scope.
    if (PeerUid(fd.get()) != ::geteuid()) return ConnectResult::kOtherAccount;
    out = std::move(fd);
    return ConnectResult::kConnected;
}

UniqueFd ListenForClass(const UniqueFd& folder, const Guid& clsid) {
    const std::string name = FileNameFor(clsid, ".sock");
    const sockaddr_un address = AddressIn(folder, name);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) ThrowErrno(errno, "create socket", name);
    // Left by a server that died: the caller holds the class's server lock now.
    ::unlinkat(folder.get(), name.c_str(), 0);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ThrowErrno(errno, "bind socket", name);
    }
    // The folder keeps others out already; the socket is the owner's alone as well.
    ::fchmodat(folder.get(), name.c_str(), 0600, 0);
    if (::listen(fd.get(), kListenBacklog) != 0) ThrowErrno(errno, "listen on socket", name);
    return fd;
}

UniqueFd LockClassFile(const UniqueFd& folder, const Guid& clsid, const char* ending,
                       std::chrono::steady_clock::time_point deadline) {
    const std::string name = FileNameFor(clsid, ending);
    UniqueFd fd(
        ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) ThrowErrno(errno, "open lock file", name);
    for (;;) {
        // The lock lasts as long as the returned descriptor stays open, and ends with it, also
        // when the process dies.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) ThrowErrno(errno, "lock", name);
        // The deadline is checked after a try, so a deadline already past still gets one attempt.
        if (std::chrono::steady_clock::now() >= deadline) return UniqueFd();
        std::this_thread::sleep_for(kLockRetry);
    }
}

}  // namespace tarvos::platform::com::detail
