#pragma once
// Whole messages over a stream socket: transfers that go on after partial sends and receives and
// interrupted calls, and never raise SIGPIPE. False when the peer is gone, the socket's time-out
// passed or the connection failed.

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace tarvos::platform {

inline bool SendAll(int socket, const void* data, size_t size) {
    const auto* bytes = static_cast<const std::byte*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

inline bool ReceiveAll(int socket, void* data, size_t size) {
    auto* bytes = static_cast<std::byte*>(data);
    while (size > 0) {
        const ssize_t got = ::recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

}  // namespace tarvos::platform
