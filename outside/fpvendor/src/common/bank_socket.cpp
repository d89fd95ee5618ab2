#include "bank_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/accounts.h"
#include "platform/machine_root.h"

namespace tarvos::fpvendor::bank_socket {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kPrivateFolderMode = 0700;

// Makes a folder open to every account (sticky: nobody removes another's entries).
void MakeSharedFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), kSharedFolderMode) == 0) {
        ::chmod(folder.c_str(), kSharedFolderMode);  // past the umask
        return;
    }
    if (errno != EEXIST) {
        throw std::runtime_error("cannot make " + folder.string() + ": " + std::strerror(errno));
    }
}

}  // namespace

Location LocationFor(uint32_t uid, uint32_t session) {
    Location location;
    location.folder = platform::MachineRoot() / "vendor" / "pnsvc" / std::to_string(uid);
    location.socket = location.folder / (std::to_string(session) + ".sock");
    location.lock = location.folder / (std::to_string(session) + ".lock");
    return location;
}

Location OwnLocation() {
    return LocationFor(::getuid(), platform::CurrentSessionId());
}

bool IsPrivateFolder(const fs::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 0077) == 0;
}

void PrepareSharedFolders() {
    MakeSharedFolder(platform::MachineRoot() / "vendor");
    MakeSharedFolder(platform::MachineRoot() / "vendor" / "pnsvc");
}

void PrepareFolder(const Location& location) {
    PrepareSharedFolders();
    if (::mkdir(location.folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot make " + location.folder.string() + ": " +
                                 std::strerror(errno));
    }
    if (!IsPrivateFolder(location.folder)) {
        throw std::runtime_error(location.folder.string() +
                                 " is not a private folder of this account");
    }
}

std::optional<uid_t> PeerUid(int fd) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return credentials.uid;
}

UniqueFd Connect(const Location& location) {
    if (!IsPrivateFolder(location.folder)) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = location.socket.string();
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {};
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return {};
    if (PeerUid(fd.get()) != ::getuid()) return {};
    return fd;
}

}  // namespace tarvos::fpvendor::bank_socket
