#pragma once
// Where a service's run-time state lives in the machine root ("services/"), and the messages its
// control socket carries.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_control.h"
#include "platform/unique_fd.h"

namespace tarvos::platform::service_files {

// The registry path of a service's key.
std::u16string RegistryPath(std::u16string_view name);
inline constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";

// "services/" in the machine root (root's, 0755).
std::filesystem::path ServicesFolder();
// The file stem of a service: its name in lower case with every byte but [a-z0-9._-] as %XX.
std::string Stem(std::u16string_view name);
// "services/<stem>/": the service's own folder, owned by the account it runs as (0755), holding
// "status", "lock", "control.sock" and "log".
std::filesystem::path Folder(std::u16string_view name);
// Makes the services folder and the service's folder when missing; the service's folder is given
// to owner (root only can give it away).
void MakeFolder(std::u16string_view name, uid_t owner, gid_t group);
std::filesystem::path StatusPath(std::u16string_view name);
std::filesystem::path LockPath(std::u16string_view name);
std::filesystem::path SocketPath(std::u16string_view name);
std::filesystem::path LogPath(std::u16string_view name);

// What the dispatcher last reported, with what the manager needs besides the status.
struct RunState {
    std::u16string name;
    ServiceStatus status;
    pid_t pid = 0;
    uid_t uid = 0;  // the account the service runs as, who may send it controls
    bool wantsDeviceEvents = false;
};

// Writes the state atomically (a temporary file renamed over the old one), readable by everyone.
void WriteRunState(const RunState& state);
std::optional<RunState> ReadRunState(std::u16string_view name);
std::vector<RunState> ReadAllRunStates();

// Whether a dispatcher holds the service's lock file now (asked without taking any lock).
bool DispatcherAlive(std::u16string_view name);
// Takes the service's lock file for this process (an open-file-description write lock, kept while
// the descriptor lives); an invalid descriptor when another process holds it.
UniqueFd TakeDispatcherLock(std::u16string_view name);

inline constexpr uint32_t kRequestMagic = 0x5443534d;  // "MSCT"
inline constexpr uint32_t kReplyMagic = 0x5243534d;    // "MSCR"
inline constexpr size_t kMaxEventData = sizeof(DeviceNotification);

struct ControlRequest {
    uint32_t magic = kRequestMagic;
    uint32_t control = 0;
    uint32_t eventType = 0;
    uint32_t dataSize = 0;
    unsigned char data[kMaxEventData] = {};
};

struct ControlReply {
    uint32_t magic = kReplyMagic;
    uint32_t result = 0;
    ServiceStatus status;
};

}  // namespace tarvos::platform::service_files
