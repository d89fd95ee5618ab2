#pragma once
// What the manager's calls share: the handle's contents, failing with a code, the registration,
// launching and sending a control.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/service_control.h"

namespace tarvos::platform {

struct ServiceHandle::Impl {
    bool manager = false;
    uint32_t access = 0;
    std::u16string name;  // a service's name as registered
};

namespace service_detail {

inline bool Fail(uint32_t code) {
    SetLastError(code);
    return false;
}

// The registered spelling of a service's name (names compare without regard to case); empty when
// no service has it.
std::u16string RegisteredName(std::u16string_view name);

// Whether the calling account is root or the account the service runs as (its ObjectName).
bool CallerOwnsService(const registry::Key& serviceKey);

// The account a service runs as: LocalSystem (or empty) is root.
struct ServiceAccount {
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string name;
};
// kErrorSuccess and the account, or an error code (1057 for an unknown account).
uint32_t ResolveServiceAccount(std::u16string_view objectName, ServiceAccount& out);
inline constexpr uint32_t kErrorInvalidServiceAccount = 1057;

// Splits ImagePath into the program (a host path) and its arguments: a quoted path ends at its
// closing quote and arguments follow; an unquoted one is taken whole, spaces and all, so that
// "C:\Program Files\..." never starts "C:\Program".
bool ParseImagePath(std::u16string_view imagePath, std::string& program,
                    std::vector<std::string>& arguments);

// Launches the service's program and waits for its dispatcher; sets the last error on failure.
bool LaunchService(const std::u16string& name, const registry::Key& serviceKey,
                   const std::vector<std::u16string>& arguments);

// Sends a control over the service's socket; sets the last error on failure.
bool SendControl(std::u16string_view name, uint32_t control, uint32_t eventType,
                 const void* eventData, uint32_t eventDataSize, ServiceStatus* status);

// Removes a service's registration and its folder of run-time state.
void RemoveService(std::u16string_view name);

}  // namespace service_detail
}  // namespace tarvos::platform
