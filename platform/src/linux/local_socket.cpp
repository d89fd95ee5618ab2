/*
 * Connects to a Unix-domain stream socket by path, and reads the peer's uid and pid from the
 * kernel's SO_PEERCRED credentials.
 */
#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win_error.h"

namespace tarvos::platform {

UniqueFd ConnectLocalSocket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // sun_path must also hold the terminating zero, so on Linux's 108-byte array a path may have
    // at most 107 characters.
    if (name.size() >= sizeof address.sun_path) {
        throw SystemError(kErrorFilenameExcedRange, "socket path too long: " + name);
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A failed socket or connect gives an empty UniqueFd; only a path that is too long throws.
    if (!fd.valid()) return {};
    int rc;
    // A connect interrupted by a signal is tried again.
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return {};
    return fd;
}

namespace {

// PeerUid and PeerProcessId each ask the kernel separately.
std::optional<ucred> PeerCredentials(int socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return credentials;
}

}  // namespace

std::optional<uint32_t> PeerUid(int socket) {
    const auto credentials = PeerCredentials(socket);
    if (!credentials) return std::nullopt;
    return uint32_t(credentials->uid);
}

std::optional<uint32_t> PeerProcessId(int socket) {
    const auto credentials = PeerCredentials(socket);
    if (!credentials) return std::nullopt;
    return uint32_t(credentials->pid);
}

}  // namespace tarvos::platform
