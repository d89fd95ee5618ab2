// The service side: the dispatcher that runs a service main and its control handler, status
// reports and device-notification registrations.
//
// The dispatcher serves one control at a time on its own thread (the process's main thread, as on
// Windows), so a handler never runs twice at once.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/local_socket.h"
#include "platform/readiness.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"
#include "service_files.h"
#include "service_internal.h"

namespace tarvos::platform {

namespace files = service_files;
using service_detail::Fail;

// Holds the shared state of one running service. The dispatcher thread, the service main's thread,
// and status and device calls reach it through their handles. It lives on
// StartServiceCtrlDispatcher's stack, so those handles point into it only until that call returns.
struct ServiceStatusHandle::Impl {
    std::u16string name;
    std::mutex mutex;  // guards everything below
    // The record that Publish writes to the status file. Its currentState and controlsAccepted
    // decide which controls Admit lets through.
    files::RunState state;
    // The number of live DeviceNotificationHandles; device-event controls are admitted only while
    // it is above zero.
    int deviceRegistrations = 0;
    // Set by RegisterServiceCtrlHandlerEx. While it is null, Admit refuses every control, and
    // Finished ends the dispatcher once main returns.
    ServiceHandlerEx handler = nullptr;
    void* context = nullptr;
    bool mainReturned = false;
    std::optional<WakeSignal> wake;  // breaks the dispatcher's wait

    // Under the mutex.
    void Publish() { files::WriteRunState(state); }
    // Needs wake to be emplaced, which StartServiceCtrlDispatcher does before the main thread
    // starts.
    void Wake() const { wake->Set(); }
};

namespace {

constexpr uint32_t kErrorCallNotImplemented = 120;
// How long ServeOne waits for a connected sender's request, so one silent client holds the
// dispatcher for at most this long.
constexpr int kRequestTimeoutSeconds = 5;

// activeService points at the service that StartServiceCtrlDispatcher is running, so
// RegisterServiceCtrlHandlerEx, called from the service main, can find it by name; it is null
// outside that call.
std::mutex activeMutex;
ServiceStatusHandle::Impl* activeService = nullptr;

// Builds the service main's arguments: the name first, then TARVOS_SERVICE_ARG0 onward for
// TARVOS_SERVICE_ARGC entries, with unset variables read as empty. For example, ARGC=2 with only
// ARG0=-v set gives {name, "-v", ""}. A missing or non-numeric count (atoi gives 0) yields the
// name alone.
std::vector<std::u16string> StartArguments(const std::u16string& name) {
    std::vector<std::u16string> arguments = {name};
    const char* countText = std::getenv("TARVOS_SERVICE_ARGC");
    const int count = countText != nullptr ? std::atoi(countText) : 0;
    for (int i = 0; i < count; ++i) {
        const char* value = std::getenv(("TARVOS_SERVICE_ARG" + std::to_string(i)).c_str());
        arguments.push_back(Utf8ToWide(value != nullptr ? value : ""));
    }
    return arguments;
}

UniqueFd Listen(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        throw SystemError(kErrorFilenameExcedRange, "service socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid()) ThrowErrno(errno, "create service socket", path);
    ::unlink(path.c_str());  // left behind by a dispatcher that died; we hold the lock now
    // Only the owner may connect, from the first moment on: bind makes the file under the umask.
    const mode_t previous = ::umask(077);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0) ThrowErrno(errno, "bind service socket", path);
    // The chmod sets 0600 whatever umask is now in force, and the backlog of 16 bounds the
    // connections that queue while ServeOne handles one at a time.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
        ThrowErrno(errno, "listen on service socket", path);
    }
    return fd;
}

// Whether the control may reach the handler now; kErrorSuccess or the code for the sender.
uint32_t Admit(ServiceStatusHandle::Impl& service, const files::ControlRequest& request,
               uid_t peer) {
    // Only root or the service's own effective user may send controls; anyone else is refused
    // before the state is looked at.
    if (peer != 0 && peer != ::geteuid()) return kErrorAccessDenied;
    std::lock_guard lock(service.mutex);
    // The checks run in order: a stopped service refuses everything, then a service with no
    // handler, then the control must be one the service last reported in controlsAccepted.
    if (service.state.status.currentState == kServiceStopped) return kErrorServiceNotActive;
    if (service.handler == nullptr) return kErrorServiceCannotAcceptCtrl;
    const uint32_t accepted = service.state.status.controlsAccepted;
    switch (request.control) {
        case kServiceControlStop:
            return (accepted & kServiceAcceptStop) ? kErrorSuccess : kErrorInvalidServiceControl;
        case kServiceControlPowerEvent:
            return (accepted & kServiceAcceptPowerEvent) ? kErrorSuccess
                                                         : kErrorInvalidServiceControl;
        case kServiceControlSessionChange:
            if (!(accepted & kServiceAcceptSessionChange)) return kErrorInvalidServiceControl;
            // Session and device payloads must be exactly the structure's size, since CallHandler
            // copies that many bytes out of request.data.
            return request.dataSize == sizeof(SessionNotification) ? kErrorSuccess
                                                                   : kErrorInvalidParameter;
        case kServiceControlDeviceEvent:
            // Device events depend on live registrations rather than controlsAccepted.
            if (service.deviceRegistrations == 0) return kErrorInvalidServiceControl;
            return request.dataSize == sizeof(DeviceNotification) ? kErrorSuccess
                                                                  : kErrorInvalidParameter;
        case kServiceControlInterrogate:
            return kErrorSuccess;
        default:
            // Other codes pass only in the user-defined range 128 through 255; unlisted standard
            // controls are refused.
            return request.control >= 128 && request.control <= 255 ? kErrorSuccess
                                                                    : kErrorInvalidServiceControl;
    }
}

// Copies the handler and context under the mutex but calls the handler without holding it, so a
// handler that calls SetServiceStatus, which takes the same mutex, does not block on itself.
uint32_t CallHandler(ServiceStatusHandle::Impl& service, const files::ControlRequest& request) {
    ServiceHandlerEx handler;
    void* context;
    {
        std::lock_guard lock(service.mutex);
        handler = service.handler;
        context = service.context;
    }
    // The handler gets a copy of the right type, its sizes set by us rather than the sender.
    SessionNotification session;
    DeviceNotification device;
    void* data = nullptr;
    if (request.control == kServiceControlSessionChange) {
        std::memcpy(&session, request.data, sizeof session);
        session.size = sizeof session;
        data = &session;
    } else if (request.control == kServiceControlDeviceEvent) {
        std::memcpy(&device, request.data, sizeof device);
        device.size = sizeof device;
        // Forces a terminator into the last instanceId character, so the handler never gets an
        // unterminated string from the sender.
        device.instanceId[kDeviceInstanceIdChars - 1] = 0;
        data = &device;
    }
    const uint32_t result = handler(request.control, request.eventType, data, context);
    // For example, a handler returning 120 (kErrorCallNotImplemented) makes the sender see
    // kErrorInvalidServiceControl; any other result passes through unchanged.
    return result == kErrorCallNotImplemented ? kErrorInvalidServiceControl : result;
}

// Reads one request and silently drops it if it is short, has the wrong magic or claims more data
// than the buffer holds. Otherwise it admits the request, runs the handler, and replies with the
// result and the status as it stands after the handler.
void ServeOne(ServiceStatusHandle::Impl& service, const UniqueFd& client) {
    timeval timeout{kRequestTimeoutSeconds, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    files::ControlRequest request;
    if (::recv(client.get(), &request, sizeof request, 0) != ssize_t(sizeof request) ||
        request.magic != files::kRequestMagic || request.dataSize > sizeof request.data) {
        return;
    }
    // The sender's uid comes from the connection, not from the request, so the sender cannot
    // choose what Admit checks.
    const std::optional<uint32_t> peer = PeerUid(client.get());
    if (!peer) return;
    files::ControlReply reply;
    reply.result = Admit(service, request, *peer);
    if (reply.result == kErrorSuccess) reply.result = CallHandler(service, request);
    {
        std::lock_guard lock(service.mutex);
        reply.status = service.state.status;
    }
    ::send(client.get(), &reply, sizeof reply, MSG_NOSIGNAL);
}

// True when the dispatcher's work is done: the service stopped and its main returned, or the main
// returned without ever taking controls.
bool Finished(ServiceStatusHandle::Impl& service) {
    std::lock_guard lock(service.mutex);
    if (!service.mainReturned) return false;
    if (service.state.status.currentState == kServiceStopped) return true;
    // Main returned, but a handler is registered and the service has not reported stopped: serving
    // goes on, since the handler may still stop it.
    if (service.handler != nullptr) return false;
    // Main returned with no handler and no stop report. A stop with kErrorServiceRequestTimeout as
    // exit code is recorded so that readers of the status file see the service end; a failed
    // publish does not keep the dispatcher running.
    service.state.status.currentState = kServiceStopped;
    service.state.status.controlsAccepted = 0;
    service.state.status.win32ExitCode = kErrorServiceRequestTimeout;
    try {
        service.Publish();
    } catch (const SystemError&) {
    }
    return true;
}

// Waits on the listener and the wake signal and serves one connection per loop until Finished says
// done. A Wake from SetServiceStatus or the main thread breaks the wait, so a stop is seen without
// a new connection.
void Serve(ServiceStatusHandle::Impl& service, const UniqueFd& listener) {
    while (!Finished(service)) {
        const int waits[2] = {listener.get(), service.wake->descriptor()};
        std::vector<bool> ready;
        try {
            ready = WaitReady(waits);
        } catch (const SystemError&) {
            continue;  // the wait is tried again, as the stop still has to be seen
        }
        // Clearing here loses no stop, because Finished rereads the state before the next wait.
        if (ready[1]) service.wake->Clear();
        if (ready[0]) {
            UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.valid()) ServeOne(service, client);
        }
    }
}

// True when the service's key has a nonzero DeleteFlag; a missing key or value counts as not
// marked.
bool MarkedForDeletion(const std::u16string& name) {
    registry::Key key;
    return registry::Key::Open(registry::Root::kLocalMachine, files::RegistryPath(name),
                               registry::kRead, key) == 0 &&
           key.GetDword(u"DeleteFlag").value_or(0) != 0;
}

// The serviceType to publish: the registered Type, or kServiceWin32OwnProcess when the key or
// value is missing.
uint32_t RegisteredType(const std::u16string& name) {
    registry::Key key;
    if (registry::Key::Open(registry::Root::kLocalMachine, files::RegistryPath(name),
                            registry::kRead, key) != 0) {
        return kServiceWin32OwnProcess;
    }
    return key.GetDword(u"Type").value_or(kServiceWin32OwnProcess);
}

}  // namespace

// Runs the service named by TARVOS_SERVICE_NAME and returns after it finishes. The steps run in
// order: pick the entry, make the folder, take the lock, listen, publish start-pending, expose the
// service to RegisterServiceCtrlHandlerEx, then run main on another thread while this thread
// serves controls.
bool StartServiceCtrlDispatcher(const std::vector<ServiceTableEntry>& entries) {
    const char* startedAs = std::getenv("TARVOS_SERVICE_NAME");
    if (startedAs == nullptr || *startedAs == '\0' || entries.empty()) {
        return Fail(kErrorFailedServiceControllerConnect);
    }
    const std::u16string name = Utf8ToWide(startedAs);
    // An own-process service runs its only entry whatever its name, as on Windows.
    const ServiceTableEntry* entry = entries.size() == 1 ? &entries.front() : nullptr;
    for (const auto& candidate : entries) {
        // With several entries the name is matched ignoring case, and the first match wins.
        if (entry == nullptr && EqualsIgnoringCase(candidate.name, name)) entry = &candidate;
    }
    if (entry == nullptr || !entry->main) return Fail(kErrorFailedServiceControllerConnect);

    try {
        ServiceStatusHandle::Impl service;
        service.name = name;
        files::MakeFolder(name, ::geteuid(), ::getegid());
        UniqueFd lock = files::TakeDispatcherLock(name);
        // The lock is held for the whole run; failing to take it means a dispatcher for this name
        // is already alive.
        if (!lock.valid()) return Fail(kErrorServiceAlreadyRunning);
        const std::string socketPath = files::SocketPath(name).string();
        const UniqueFd listener = Listen(socketPath);
        service.wake.emplace();
        service.state.name = name;
        service.state.pid = ::getpid();
        service.state.uid = ::geteuid();
        service.state.status.serviceType = RegisteredType(name);
        service.state.status.currentState = kServiceStartPending;
        {
            std::lock_guard guard(service.mutex);
            service.Publish();
        }
        {
            std::lock_guard guard(activeMutex);
            activeService = &service;
        }
        {
            // Serve returns only after main has set mainReturned, and the jthread joins at the end
            // of this block, before service goes out of scope.
            std::jthread mainThread([&service, entry, arguments = StartArguments(name)] {
                try {
                    entry->main(arguments);
                } catch (...) {
                    // A service main that throws has ended like one that returns.
                }
                std::lock_guard guard(service.mutex);
                // Set under the mutex and followed by Wake, so the next Finished check sees it
                // without waiting for a connection.
                service.mainReturned = true;
                service.Wake();
            });
            Serve(service, listener);
        }
        {
            // Cleared before the socket and lock are released, so a late handler registration
            // cannot find a service that is ending.
            std::lock_guard guard(activeMutex);
            activeService = nullptr;
        }
        ::unlink(socketPath.c_str());
        lock.Reset();
        // The lock is released first, so DispatcherAlive already reports the service gone when a
        // root dispatcher removes a service marked for deletion.
        if (::geteuid() == 0 && MarkedForDeletion(name)) service_detail::RemoveService(name);
        SetLastError(kErrorSuccess);
        return true;
    } catch (const SystemError& error) {
        return Fail(error.code());
    }
}

// Binds the handler and context to the service being dispatched; this works only during
// StartServiceCtrlDispatcher, with that service's name matched ignoring case. activeMutex is held
// throughout, so the service cannot be unpublished while the handler is stored.
ServiceStatusHandle RegisterServiceCtrlHandlerEx(std::u16string_view name, ServiceHandlerEx handler,
                                                 void* context) {
    std::lock_guard guard(activeMutex);
    if (handler == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return {};
    }
    if (activeService == nullptr || !EqualsIgnoringCase(activeService->name, name)) {
        SetLastError(kErrorServiceDoesNotExist);
        return {};
    }
    std::lock_guard lock(activeService->mutex);
    activeService->handler = handler;
    activeService->context = context;
    SetLastError(kErrorSuccess);
    return ServiceStatusHandle(activeService);
}

// Stores and publishes a reported status; a currentState outside kServiceStopped through 7 is
// refused. A stopped state wakes the dispatcher so that Serve can end once main has returned.
bool SetServiceStatus(const ServiceStatusHandle& handle, const ServiceStatus& status) {
    if (!handle) return Fail(kErrorInvalidHandle);
    if (status.currentState < kServiceStopped || status.currentState > 7) {
        return Fail(kErrorInvalidParameter);
    }
    ServiceStatusHandle::Impl& service = *handle.impl();
    std::lock_guard lock(service.mutex);
    service.state.status = status;
    try {
        service.Publish();
    } catch (const SystemError& error) {
        // On a failed publish the new status stays in memory but the dispatcher is not woken.
        return Fail(error.code());
    }
    if (status.currentState == kServiceStopped) service.Wake();
    SetLastError(kErrorSuccess);
    return true;
}

namespace {

// Adjusts the count and republishes wantsDeviceEvents, which turns true on the first registration
// and false when the last one goes.
void ChangeDeviceRegistrations(ServiceStatusHandle::Impl& service, int change) {
    std::lock_guard lock(service.mutex);
    service.deviceRegistrations += change;
    service.state.wantsDeviceEvents = service.deviceRegistrations > 0;
    try {
        service.Publish();
    } catch (const SystemError&) {
        // The record is written again with the next status report.
    }
}

}  // namespace

// Only service-handle registrations are accepted; each returned handle adds one to the count and
// removes it when destroyed or overwritten.
DeviceNotificationHandle RegisterDeviceNotification(const ServiceStatusHandle& service,
                                                    uint32_t flags) {
    if (!service) {
        SetLastError(kErrorInvalidHandle);
        return {};
    }
    if ((flags & kDeviceNotifyServiceHandle) == 0) {
        SetLastError(kErrorInvalidParameter);
        return {};
    }
    ChangeDeviceRegistrations(*service.impl(), +1);
    SetLastError(kErrorSuccess);
    return DeviceNotificationHandle(service.impl());
}

DeviceNotificationHandle::~DeviceNotificationHandle() {
    if (service_ != nullptr) ChangeDeviceRegistrations(*service_, -1);
}

DeviceNotificationHandle::DeviceNotificationHandle(DeviceNotificationHandle&& other) noexcept
    : service_(std::exchange(other.service_, nullptr)) {}

DeviceNotificationHandle& DeviceNotificationHandle::operator=(
    DeviceNotificationHandle&& other) noexcept {
    // The self-check keeps self-assignment from dropping the handle's own registration.
    if (this != &other) {
        if (service_ != nullptr) ChangeDeviceRegistrations(*service_, -1);
        service_ = std::exchange(other.service_, nullptr);
    }
    return *this;
}

}  // namespace tarvos::platform
