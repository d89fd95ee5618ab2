// The controlling side of the service control manager: registrations, handles, status and
// controls.

#include <unistd.h>

#include <filesystem>

#include "platform/service_control.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "service_files.h"
#include "service_internal.h"

namespace tarvos::platform {

using registry::Key;
using registry::Root;
namespace files = service_files;

// The defaulted special members are defined here, where Impl is a complete type, as unique_ptr
// requires for its destructor.
ServiceHandle::ServiceHandle() = default;
ServiceHandle::ServiceHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServiceHandle::~ServiceHandle() = default;
ServiceHandle::ServiceHandle(ServiceHandle&&) noexcept = default;
ServiceHandle& ServiceHandle::operator=(ServiceHandle&&) noexcept = default;

namespace service_detail {

// Scans the Services subkeys linearly and returns the first whose name matches ignoring case, so
// "MYSVC" yields the stored "MySvc". If the Services key cannot be opened, the result is empty,
// which callers treat as not registered.
std::u16string RegisteredName(std::u16string_view name) {
    Key services;
    if (Key::Open(Root::kLocalMachine, files::kServicesKey, registry::kRead, services) != 0) {
        return {};
    }
    std::vector<std::u16string> names;
    services.SubKeyNames(names);
    for (const auto& candidate : names) {
        if (EqualsIgnoringCase(candidate, name)) return candidate;
    }
    return {};
}

bool CallerOwnsService(const Key& serviceKey) {
    const uid_t caller = ::geteuid();
    // Root owns every service. Anyone else must equal the uid of the resolved ObjectName, and an
    // unresolvable account matches no caller.
    if (caller == 0) return true;
    ServiceAccount account;
    return ResolveServiceAccount(serviceKey.GetString(u"ObjectName").value_or(u""), account) == 0 &&
           account.uid == caller;
}

void RemoveService(std::u16string_view name) {
    // Errors from removing the folder are swallowed through ec, so removal never throws here.
    registry::DeleteTree(Root::kLocalMachine, files::RegistryPath(name));
    std::error_code ec;
    std::filesystem::remove_all(files::Folder(name), ec);
}

}  // namespace service_detail

using namespace service_detail;

namespace {

// Reported when the new name or display name collides with another service's key name or display
// name, as distinct from the key itself existing.
constexpr uint32_t kErrorDuplicateServiceName = 1078;
// Rights a non-root caller may request from the manager; asking for any other bit refuses the
// handle.
constexpr uint32_t kUnprivilegedManagerAccess = kScManagerConnect | kScManagerEnumerateService;
// Rights a caller that does not own the service may still hold: reading its configuration and
// status, and interrogating it.
constexpr uint32_t kUnprivilegedServiceAccess =
    kServiceQueryConfig | kServiceQueryStatus | kServiceInterrogate;

// Non-empty, at most 256 units, and free of slashes, backslashes and NUL, since the name is used
// in the service's registry path.
bool ValidServiceName(std::u16string_view name) {
    return !name.empty() && name.size() <= 256 && name.find_first_of(u"\\/") == name.npos &&
           name.find(u'\0') == name.npos;
}

bool HasAccess(const ServiceHandle& handle, bool manager, uint32_t needed) {
    // Manager and service handles are not interchangeable; either one where the other is required
    // fails as an invalid handle.
    if (!handle || handle.impl()->manager != manager) return Fail(kErrorInvalidHandle);
    // Every bit in needed must have been granted when the handle was opened.
    if ((handle.impl()->access & needed) != needed) return Fail(kErrorAccessDenied);
    return true;
}

// Another service that shows the same name, as its key or its display name.
bool NameTaken(std::u16string_view name, std::u16string_view displayName) {
    Key services;
    if (Key::Open(Root::kLocalMachine, files::kServicesKey, registry::kRead, services) != 0) {
        return false;
    }
    std::vector<std::u16string> names;
    services.SubKeyNames(names);
    for (const auto& other : names) {
        // Key names are compared with the display name, and display names with both the new name
        // and the new display name.
        if (EqualsIgnoringCase(other, displayName)) return true;
        Key key;
        // A subkey that cannot be opened is skipped rather than failing the check.
        if (Key::Open(Root::kLocalMachine, files::RegistryPath(other), registry::kRead, key) != 0) {
            continue;
        }
        const auto shown = key.GetString(u"DisplayName");
        if (shown &&
            (EqualsIgnoringCase(*shown, name) || EqualsIgnoringCase(*shown, displayName))) {
            return true;
        }
    }
    return false;
}

ServiceStatus StoppedStatus(uint32_t type, uint32_t exitCode) {
    ServiceStatus status;
    status.serviceType = type;
    status.currentState = kServiceStopped;
    status.win32ExitCode = exitCode;
    return status;
}

}  // namespace

ServiceHandle OpenServiceManager(uint32_t access) {
    if (::geteuid() != 0 && (access & ~kUnprivilegedManagerAccess) != 0) {
        SetLastError(kErrorAccessDenied);
        return {};
    }
    auto impl = std::make_unique<ServiceHandle::Impl>();
    impl->manager = true;
    // The all-access request is widened to every bit, so HasAccess passes any right for this
    // handle; the same is done for service handles.
    impl->access = access == kScManagerAllAccess ? 0xFFFFFFFF : access;
    SetLastError(kErrorSuccess);
    return ServiceHandle(std::move(impl));
}

ServiceHandle CreateService(const ServiceHandle& manager, std::u16string_view name,
                            std::u16string_view displayName, uint32_t access, uint32_t serviceType,
                            uint32_t startType, uint32_t errorControl,
                            std::u16string_view binaryPath, std::u16string_view loadOrderGroup,
                            std::u16string_view accountName) {
    if (!HasAccess(manager, true, kScManagerCreateService)) return {};
    // Creating is refused to non-root callers regardless of the rights the handle carries.
    if (::geteuid() != 0) {
        SetLastError(kErrorAccessDenied);
        return {};
    }
    // An empty display name defaults to the service name, and the duplicate check uses it too.
    const std::u16string shown(displayName.empty() ? name : displayName);
    // A start type above kServiceDisabled, and a type with no Win32 bit, are invalid parameters.
    if (!ValidServiceName(name) || binaryPath.empty() || startType > kServiceDisabled ||
        (serviceType & kServiceWin32) == 0) {
        SetLastError(kErrorInvalidParameter);
        return {};
    }
    ServiceAccount account;
    // The account must resolve now, so a registration never names an unknown account.
    if (const uint32_t error = ResolveServiceAccount(accountName, account); error != 0) {
        SetLastError(error);
        return {};
    }
    // A key under any spelling blocks the name; if that key carries a DeleteFlag, the error is
    // marked-for-delete instead of exists.
    if (const std::u16string existing = RegisteredName(name); !existing.empty()) {
        Key key;
        const bool marked = Key::Open(Root::kLocalMachine, files::RegistryPath(existing),
                                      registry::kRead, key) == 0 &&
                            key.GetDword(u"DeleteFlag").value_or(0) != 0;
        SetLastError(marked ? kErrorServiceMarkedForDelete : kErrorServiceExists);
        return {};
    }
    if (NameTaken(name, shown)) {
        SetLastError(kErrorDuplicateServiceName);
        return {};
    }
    Key key;
    uint32_t error =
        Key::Create(Root::kLocalMachine, files::RegistryPath(name), registry::kAllAccess, key);
    // An empty account is stored as LocalSystem, which ResolveServiceAccount maps to root.
    const std::u16string objectName(accountName.empty() ? u"LocalSystem" : accountName);
    // Each write runs only while every earlier one succeeded. If writing Type fails, for example,
    // Start, ErrorControl, Group and ObjectName are never written.
    if (error == 0) error = key.SetString(u"ImagePath", binaryPath, registry::kExpandString);
    if (error == 0) error = key.SetString(u"DisplayName", shown);
    if (error == 0) error = key.SetDword(u"Type", serviceType);
    if (error == 0) error = key.SetDword(u"Start", startType);
    if (error == 0) error = key.SetDword(u"ErrorControl", errorControl);
    if (error == 0 && !loadOrderGroup.empty()) error = key.SetString(u"Group", loadOrderGroup);
    if (error == 0) error = key.SetString(u"ObjectName", objectName);
    if (error != 0) {
        // The partly written key is deleted, so no half registration remains.
        registry::DeleteTree(Root::kLocalMachine, files::RegistryPath(name));
        SetLastError(error);
        return {};
    }
    auto impl = std::make_unique<ServiceHandle::Impl>();
    impl->access = access == kServiceAllAccess ? 0xFFFFFFFF : access;
    impl->name = std::u16string(name);
    SetLastError(kErrorSuccess);
    return ServiceHandle(std::move(impl));
}

ServiceHandle OpenService(const ServiceHandle& manager, std::u16string_view name, uint32_t access) {
    if (!HasAccess(manager, true, kScManagerConnect)) return {};
    // An invalid name skips the registry lookup and fails as nonexistent; a valid one is replaced
    // by its registered spelling.
    const std::u16string registered = ValidServiceName(name) ? RegisteredName(name) : u"";
    Key key;
    if (registered.empty() || Key::Open(Root::kLocalMachine, files::RegistryPath(registered),
                                        registry::kRead, key) != 0) {
        SetLastError(kErrorServiceDoesNotExist);
        return {};
    }
    // A service deleted while it ran goes when it has stopped, whoever notices first.
    if (key.GetDword(u"DeleteFlag").value_or(0) != 0 && !files::DispatcherAlive(registered)) {
        // Only root removes the leftover registration and folder; other callers just get
        // does-not-exist.
        if (::geteuid() == 0) RemoveService(registered);
        SetLastError(kErrorServiceDoesNotExist);
        return {};
    }
    // A non-owner gets a handle only when it asks for nothing beyond the unprivileged rights.
    if (!CallerOwnsService(key) && (access & ~kUnprivilegedServiceAccess) != 0) {
        SetLastError(kErrorAccessDenied);
        return {};
    }
    auto impl = std::make_unique<ServiceHandle::Impl>();
    impl->access = access == kServiceAllAccess ? 0xFFFFFFFF : access;
    impl->name = registered;
    SetLastError(kErrorSuccess);
    return ServiceHandle(std::move(impl));
}

bool DeleteService(const ServiceHandle& service) {
    if (!HasAccess(service, false, kServiceDelete)) return false;
    const std::u16string& name = service.impl()->name;
    Key key;
    if (Key::Open(Root::kLocalMachine, files::RegistryPath(name), registry::kAllAccess, key) != 0) {
        return Fail(kErrorServiceDoesNotExist);
    }
    // Deleting a service that is already marked fails.
    if (key.GetDword(u"DeleteFlag").value_or(0) != 0) return Fail(kErrorServiceMarkedForDelete);
    // While a dispatcher holds the lock, the service is only marked; a later OpenService removes
    // it once no dispatcher is alive.
    if (files::DispatcherAlive(name)) {
        if (const uint32_t error = key.SetDword(u"DeleteFlag", 1); error != 0) return Fail(error);
    } else {
        RemoveService(name);
    }
    SetLastError(kErrorSuccess);
    return true;
}

bool StartService(const ServiceHandle& service, const std::vector<std::u16string>& arguments) {
    if (!HasAccess(service, false, kServiceStart)) return false;
    const std::u16string& name = service.impl()->name;
    Key key;
    if (Key::Open(Root::kLocalMachine, files::RegistryPath(name), registry::kRead, key) != 0) {
        return Fail(kErrorServiceDoesNotExist);
    }
    if (key.GetDword(u"DeleteFlag").value_or(0) != 0) return Fail(kErrorServiceMarkedForDelete);
    // A missing Start value is treated as demand start, so only an explicit disabled blocks the
    // start.
    if (key.GetDword(u"Start").value_or(kServiceDemandStart) == kServiceDisabled) {
        return Fail(kErrorServiceDisabled);
    }
    return LaunchService(name, key, arguments);
}

bool ControlService(const ServiceHandle& service, uint32_t control, ServiceStatus* status) {
    uint32_t needed = 0;
    if (control == kServiceControlStop) {
        needed = kServiceStop;
    } else if (control == kServiceControlInterrogate) {
        needed = kServiceInterrogate;
    } else if (control >= 128 && control <= 255) {
        // Codes 128 through 255 are user-defined controls.
        needed = kServiceUserDefinedControl;
    } else {
        // The other controls come from the system, with their event data.
        return Fail(kErrorInvalidParameter);
    }
    if (!HasAccess(service, false, needed)) return false;
    // Plain controls carry no event type and no data.
    return SendControl(service.impl()->name, control, 0, nullptr, 0, status);
}

bool ControlServiceEvent(const ServiceHandle& service, uint32_t control, uint32_t eventType,
                         const void* eventData, uint32_t eventDataSize, ServiceStatus* status) {
    // These three event controls need the user-defined control right; any other code goes through
    // ControlService's checks.
    if (control == kServiceControlDeviceEvent || control == kServiceControlPowerEvent ||
        control == kServiceControlSessionChange) {
        if (!HasAccess(service, false, kServiceUserDefinedControl)) return false;
        return SendControl(service.impl()->name, control, eventType, eventData, eventDataSize,
                           status);
    }
    return ControlService(service, control, status);
}

bool QueryServiceStatus(const ServiceHandle& service, ServiceStatus* status) {
    if (!HasAccess(service, false, kServiceQueryStatus)) return false;
    // The handle is checked before the pointer, so a bad handle reports its error first.
    if (status == nullptr) return Fail(kErrorInvalidParameter);
    const std::u16string& name = service.impl()->name;
    Key key;
    if (Key::Open(Root::kLocalMachine, files::RegistryPath(name), registry::kRead, key) != 0) {
        return Fail(kErrorServiceDoesNotExist);
    }
    const uint32_t type = key.GetDword(u"Type").value_or(kServiceWin32OwnProcess);
    const auto state = files::ReadRunState(name);
    // No state file yields STOPPED with exit code 0. A non-STOPPED state with a real pid but no
    // lock holder yields STOPPED with the timeout code. A pid of 0, the pending state written
    // before launch, is reported as stored.
    if (!state) {
        *status = StoppedStatus(type, 0);
    } else if (!files::DispatcherAlive(name) && state->status.currentState != kServiceStopped &&
               state->pid != 0) {
        // The process ended without reporting STOPPED.
        *status = StoppedStatus(type, kErrorServiceRequestTimeout);
    } else {
        *status = state->status;
    }
    SetLastError(kErrorSuccess);
    return true;
}

std::u16string ServiceName(const ServiceHandle& service) {
    // Empty for a missing handle or a manager handle.
    return service && !service.impl()->manager ? service.impl()->name : std::u16string();
}

std::vector<std::u16string> ServicesWantingDeviceEvents() {
    std::vector<std::u16string> names;
    for (const auto& state : files::ReadAllRunStates()) {
        // Only services that asked for device events, are not STOPPED, and still have a dispatcher
        // holding their lock.
        if (state.wantsDeviceEvents && state.status.currentState != kServiceStopped &&
            files::DispatcherAlive(state.name)) {
            names.push_back(state.name);
        }
    }
    return names;
}

}  // namespace tarvos::platform
