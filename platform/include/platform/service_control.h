#pragma once
// The machine's service control manager, in the shape of the Win32 calls.
//
// Services are registered like on Windows in HKLM "SYSTEM\CurrentControlSet\Services\<name>"
// (ImagePath, DisplayName, Type, Start, ErrorControl, Group, ObjectName; DeleteFlag marks a
// service deleted while it runs). Each service's run-time state lives in its own folder
// "services/<stem>/" of the machine root (the stem is the name in lower case, every byte but
// [a-z0-9._-] as %XX), owned by the account the service runs as (0755):
//   status        the last reported status, with pid and uid, replaced by rename (0644)
//   lock          held by the dispatcher (an open-file-description lock) while the process lives,
//                 so a service whose process died reads as stopped whatever its last status said
//   control.sock  the Unix socket the dispatcher serves controls on (0600), accepting them only
//                 from root or the service's own account (SO_PEERCRED)
//   log           the service's standard output and error (0600, appended)
//   start.lock    taken by StartService so that two starters launch one process
// Starting a service launches its ImagePath as a detached process: a new session, working folder
// "/", standard input on /dev/null, output to "log", as root for LocalSystem or as the named
// account with its groups, and a clean environment (PATH, TARVOS_ROOT, TARVOS_SERVICE_NAME, the
// start arguments as TARVOS_SERVICE_ARGC/TARVOS_SERVICE_ARG<i>, and the sanitizer settings).
// Names compare without regard to case.
//
// Failures follow Win32: a call returns false or an empty handle and leaves the error code in
// LastError() (last_error.h), e.g. kErrorServiceDoesNotExist for OpenService of a missing service.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::platform {

// Win32 error codes of the service control manager.
inline constexpr uint32_t kErrorDependentServicesRunning = 1051;
inline constexpr uint32_t kErrorInvalidServiceControl = 1052;
inline constexpr uint32_t kErrorServiceRequestTimeout = 1053;
inline constexpr uint32_t kErrorServiceAlreadyRunning = 1056;
inline constexpr uint32_t kErrorServiceDisabled = 1058;
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;
inline constexpr uint32_t kErrorServiceCannotAcceptCtrl = 1061;
inline constexpr uint32_t kErrorServiceNotActive = 1062;
inline constexpr uint32_t kErrorFailedServiceControllerConnect = 1063;
inline constexpr uint32_t kErrorServiceMarkedForDelete = 1072;
inline constexpr uint32_t kErrorServiceExists = 1073;

// Access rights: of the manager, of one service, and the standard DELETE right.
enum ServiceAccess : uint32_t {
    kScManagerConnect = 0x0001,
    kScManagerCreateService = 0x0002,
    kScManagerEnumerateService = 0x0004,
    kScManagerAllAccess = 0xF003F,
    kServiceQueryConfig = 0x0001,
    kServiceChangeConfig = 0x0002,
    kServiceQueryStatus = 0x0004,
    kServiceStart = 0x0010,
    kServiceStop = 0x0020,
    kServiceInterrogate = 0x0080,
    kServiceUserDefinedControl = 0x0100,
    kServiceDelete = 0x10000,
    kServiceAllAccess = 0xF01FF,
};

enum ServiceType : uint32_t {
    kServiceWin32OwnProcess = 0x10,
    kServiceWin32ShareProcess = 0x20,
    kServiceWin32 = 0x30,
};

enum ServiceStartType : uint32_t {
    kServiceAutoStart = 2,
    kServiceDemandStart = 3,
    kServiceDisabled = 4,
};

enum ServiceErrorControl : uint32_t {
    kServiceErrorIgnore = 0,
    kServiceErrorNormal = 1,
};

enum ServiceState : uint32_t {
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
};

enum ServiceControl : uint32_t {
    kServiceControlStop = 0x01,
    kServiceControlInterrogate = 0x04,
    kServiceControlDeviceEvent = 0x0B,
    kServiceControlPowerEvent = 0x0D,
    kServiceControlSessionChange = 0x0E,
};

// Controls a service accepts, in ServiceStatus::controlsAccepted.
enum ServiceAccept : uint32_t {
    kServiceAcceptStop = 0x01,
    kServiceAcceptPowerEvent = 0x40,
    kServiceAcceptSessionChange = 0x80,
};

// Event types of the DEVICEEVENT, POWEREVENT and SESSIONCHANGE controls.
enum DeviceEventType : uint32_t {
    kDbtDeviceArrival = 0x8000,
    kDbtDeviceRemoveComplete = 0x8004,
};
enum PowerEventType : uint32_t {
    kPbtApmSuspend = 4,
    kPbtApmResumeCritical = 6,
    kPbtApmResumeSuspend = 7,
    kPbtApmResumeAutomatic = 18,
};
enum SessionChangeType : uint32_t {
    kWtsConsoleConnect = 1,
    kWtsConsoleDisconnect = 2,
    kWtsRemoteConnect = 3,
    kWtsRemoteDisconnect = 4,
    kWtsSessionLogon = 5,
    kWtsSessionLogoff = 6,
    kWtsSessionLock = 7,
    kWtsSessionUnlock = 8,
};

struct ServiceStatus {
    uint32_t serviceType = 0;
    uint32_t currentState = 0;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceSpecificExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

// The event data of SESSIONCHANGE: size is sizeof(SessionNotification).
struct SessionNotification {
    uint32_t size = sizeof(SessionNotification);
    uint32_t sessionId = 0;
};

inline constexpr uint32_t kDeviceTypeDeviceInterface = 5;
inline constexpr size_t kDeviceInstanceIdChars = 256;  // 255 characters and the terminating zero

// The event data of DEVICEEVENT: the device that arrived or was removed.
struct DeviceNotification {
    uint32_t size = sizeof(DeviceNotification);
    uint32_t deviceType = kDeviceTypeDeviceInterface;
    char16_t instanceId[kDeviceInstanceIdChars] = {};
};

// ---------------------------------------------------------------------------------------------
// The controlling side.

// A handle of the manager or of one service; closed when it goes. Empty after a failed call.
class ServiceHandle {
public:
    struct Impl;
    ServiceHandle();
    explicit ServiceHandle(std::unique_ptr<Impl> impl);
    ~ServiceHandle();
    ServiceHandle(ServiceHandle&&) noexcept;
    ServiceHandle& operator=(ServiceHandle&&) noexcept;

    explicit operator bool() const { return impl_ != nullptr; }
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

// Opens the manager. Root is granted every right; any other account only connect and enumerate
// (kErrorAccessDenied for more).
ServiceHandle OpenServiceManager(uint32_t access);

// Registers a service. The manager needs kScManagerCreateService; only root may
// (kErrorAccessDenied). kErrorServiceExists when the name or display name is taken,
// kErrorServiceMarkedForDelete while a deleted one still runs, kErrorInvalidParameter for an empty
// name or path or a name with '\' or '/'. binaryPath is the host or Windows path of the program;
// quoted, arguments may follow it. accountName "LocalSystem" (or empty) runs it as root, another
// name as that account.
ServiceHandle CreateService(const ServiceHandle& manager, std::u16string_view name,
                            std::u16string_view displayName, uint32_t access, uint32_t serviceType,
                            uint32_t startType, uint32_t errorControl,
                            std::u16string_view binaryPath, std::u16string_view loadOrderGroup,
                            std::u16string_view accountName);

// Opens a registered service: kErrorServiceDoesNotExist when none has the name. Root and the
// service's own account get every right; other accounts query status and config and interrogate.
ServiceHandle OpenService(const ServiceHandle& manager, std::u16string_view name, uint32_t access);

// Removes the registration at once when the service is stopped, else marks it for deletion (it is
// removed when the service stops); kErrorServiceMarkedForDelete when already marked.
bool DeleteService(const ServiceHandle& service);

// Launches the service and returns once its dispatcher is up (service main running, its state as
// it last reported it). kErrorServiceAlreadyRunning, kErrorServiceDisabled,
// kErrorServiceMarkedForDelete, kErrorFileNotFound when the program is missing,
// kErrorServiceRequestTimeout when it does not reach its dispatcher in 30 s (or ends before).
bool StartService(const ServiceHandle& service, const std::vector<std::u16string>& arguments = {});

// Sends STOP or INTERROGATE (or a user-defined control 128..255) and fills status with the state
// after the handler ran: kErrorServiceNotActive when the service is not running,
// kErrorInvalidServiceControl when it does not accept the control, kErrorAccessDenied when the
// caller may not send it.
bool ControlService(const ServiceHandle& service, uint32_t control, ServiceStatus* status);

// What the system sends on its own: DEVICEEVENT (data: DeviceNotification), POWEREVENT (no data)
// and SESSIONCHANGE (data: SessionNotification), plus everything ControlService sends. A service
// gets DEVICEEVENT only after RegisterDeviceNotification, POWEREVENT and SESSIONCHANGE only while
// it accepts them (else kErrorInvalidServiceControl).
bool ControlServiceEvent(const ServiceHandle& service, uint32_t control, uint32_t eventType,
                         const void* eventData, uint32_t eventDataSize, ServiceStatus* status);

// The last reported status; a service whose process ended is stopped.
bool QueryServiceStatus(const ServiceHandle& service, ServiceStatus* status);

// The name a handle of a service was opened with (as registered).
std::u16string ServiceName(const ServiceHandle& service);

// The running services that registered for device notifications.
std::vector<std::u16string> ServicesWantingDeviceEvents();

// ---------------------------------------------------------------------------------------------
// The service side.

// The service main: arguments[0] is the service's name, then the arguments given to StartService.
using ServiceMain = std::function<void(const std::vector<std::u16string>& arguments)>;

struct ServiceTableEntry {
    std::u16string name;
    ServiceMain main;
};

// Connects the process to the manager and blocks: runs the service main of the entry the manager
// started (the only one for an own-process service) on a thread of its own and the control handler
// on this thread. Returns true once the service reported STOPPED and its service main returned
// (a service main that returns without having registered a handler ends it too, reported stopped
// with exit code kErrorServiceRequestTimeout). false with kErrorFailedServiceControllerConnect when
// the process was not started by the manager (run from a console), kErrorServiceAlreadyRunning
// when another process already serves the service.
bool StartServiceCtrlDispatcher(const std::vector<ServiceTableEntry>& entries);

// The extended control handler; eventData points to a SessionNotification or DeviceNotification
// (or is null) for the duration of the call. Its result goes back to the sender (0 = NO_ERROR).
using ServiceHandlerEx = uint32_t (*)(uint32_t control, uint32_t eventType, void* eventData,
                                      void* context);

// Not closed: it lives as long as the dispatcher, as on Windows.
class ServiceStatusHandle {
public:
    struct Impl;
    ServiceStatusHandle() = default;
    explicit ServiceStatusHandle(Impl* impl) : impl_(impl) {}
    explicit operator bool() const { return impl_ != nullptr; }
    Impl* impl() const { return impl_; }

private:
    Impl* impl_ = nullptr;
};

// Only from the service main of a running dispatcher for its own service name; an empty handle
// with kErrorServiceDoesNotExist otherwise.
ServiceStatusHandle RegisterServiceCtrlHandlerEx(std::u16string_view name, ServiceHandlerEx handler,
                                                 void* context);

// Reports the status (type, state, accepted controls, exit codes, checkpoint, wait hint are kept
// as given). kErrorInvalidHandle for an empty handle, kErrorInvalidParameter for an unknown state.
bool SetServiceStatus(const ServiceStatusHandle& handle, const ServiceStatus& status);

// A registration for DEVICEEVENT controls; unregisters when it goes.
class DeviceNotificationHandle {
public:
    DeviceNotificationHandle() = default;
    explicit DeviceNotificationHandle(ServiceStatusHandle::Impl* service) : service_(service) {}
    ~DeviceNotificationHandle();
    DeviceNotificationHandle(DeviceNotificationHandle&& other) noexcept;
    DeviceNotificationHandle& operator=(DeviceNotificationHandle&& other) noexcept;

    explicit operator bool() const { return service_ != nullptr; }

private:
    ServiceStatusHandle::Impl* service_ = nullptr;
};

inline constexpr uint32_t kDeviceNotifyServiceHandle = 0x1;
inline constexpr uint32_t kDeviceNotifyAllInterfaceClasses = 0x4;

// Records that the service wants DEVICEEVENT controls for every device interface: the service
// status handle only (flags must hold kDeviceNotifyServiceHandle), so kErrorInvalidParameter
// without it and kErrorInvalidHandle for an empty handle.
DeviceNotificationHandle RegisterDeviceNotification(const ServiceStatusHandle& service,
                                                    uint32_t flags);

}  // namespace tarvos::platform
