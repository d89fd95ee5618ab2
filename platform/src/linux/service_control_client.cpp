// Sending a control to a running service over its socket.

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"
#include "platform/win_error.h"
#include "service_files.h"
#include "service_internal.h"

namespace tarvos::platform::service_detail {
namespace files = service_files;

namespace {
// As long as the manager waits for a service's handler before it gives up.
constexpr int kReplyTimeoutSeconds = 30;
}  // namespace

// Sends one control request and waits for the dispatcher's reply. It returns true with last error
// success, or false through Fail with a Windows error code. When status is given, the reply's
// status is copied to it even if the handler reported failure.
bool SendControl(std::u16string_view name, uint32_t control, uint32_t eventType,
                 const void* eventData, uint32_t eventDataSize, ServiceStatus* status) {
    files::ControlRequest request;
    // The payload must fit the request's fixed data buffer, and a nonzero size needs a source.
    if (eventDataSize > sizeof request.data || (eventDataSize > 0 && eventData == nullptr)) {
        return Fail(kErrorInvalidParameter);
    }
    // When the dispatcher lock is not held, the service is reported not active and the socket is
    // never tried.
    if (!files::DispatcherAlive(name)) return Fail(kErrorServiceNotActive);
    request.control = control;
    request.eventType = eventType;
    request.dataSize = eventDataSize;
    if (eventDataSize > 0) std::memcpy(request.data, eventData, eventDataSize);

    const std::string path = files::SocketPath(name).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating null, so a path as long as the buffer is rejected.
    if (path.size() >= sizeof address.sun_path) return Fail(kErrorFilenameExcedRange);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return Fail(WinErrorFromErrno(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        // A socket the caller may not open reads as access denied; any other connect failure means
        // nobody is listening.
        if (err == EACCES || err == EPERM) return Fail(kErrorAccessDenied);
        return Fail(kErrorServiceNotActive);
    }
    timeval timeout{kReplyTimeoutSeconds, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::send(fd.get(), &request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) {
        return Fail(kErrorServiceNotActive);
    }
    files::ControlReply reply;
    const ssize_t n = ::recv(fd.get(), &reply, sizeof reply, 0);
    // Only a receive that ran past the reply timeout reads as a request timeout; a short or
    // foreign reply means not active.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Fail(kErrorServiceRequestTimeout);
    }
    if (n != ssize_t(sizeof reply) || reply.magic != files::kReplyMagic) {
        return Fail(kErrorServiceNotActive);
    }
    if (status != nullptr) *status = reply.status;
    if (reply.result != kErrorSuccess) return Fail(reply.result);
    SetLastError(kErrorSuccess);
    return true;
}

}  // namespace tarvos::platform::service_detail
