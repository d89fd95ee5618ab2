#pragma once
// Whole messages over a stream socket: transfers that go on after partial sends and receives and
// interrupted calls, and never raise SIGPIPE. False when the peer is gone, the socket's time-out
// passed or the connection failed.

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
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

// Whatever has arrived, up to size bytes, waiting for the first when none has; 0 when the peer
// closed the connection or it failed.
inline size_t ReceiveSome(int socket, void* data, size_t size) {
    for (;;) {
        const ssize_t got = ::recv(socket, data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        return got > 0 ? size_t(got) : 0;
    }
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

// ReceiveAll that gives up once the deadline has passed, however the peer spreads its bytes over
// the time (a socket's receive time-out starts anew with every byte).
inline bool ReceiveAllBefore(int socket, void* data, size_t size,
                             std::chrono::steady_clock::time_point deadline) {
    auto* bytes = static_cast<std::byte*>(data);
    while (size > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        pollfd wait{socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::min<decltype(left)>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::recv(socket, bytes, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

}  // namespace tarvos::platform
