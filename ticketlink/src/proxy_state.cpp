/*
 * Keeps the library's process-wide state: the caller's identity, built once, the client of this
 * process's own command channel, and the notification queues by monitor id. A static object
 * creates the state when the library loads and tries to connect, but ignores any failure. State()
 * creates the state lazily if that first attempt threw. The queue map and the channel client each
 * have their own mutex, so queue lookups never wait on a reconnection.
 */
#include "proxy_state.h"

#include <filesystem>

#include "platform/accounts.h"
#include "platform/process.h"
#include "platform/win_path.h"

namespace tarvos::ticketlink {
namespace {

// Takes the process id and session id as they are. The executable path, in Windows form, and the
// account name are set only when they can be read.
channel::IdentityInfo OwnIdentity() {
    channel::IdentityInfo identity;
    identity.SetProcessId(platform::CurrentProcessId());
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) identity.SetModulePath(platform::ToWindowsPath(executable));
    try {
        identity.SetAccountName(platform::CurrentAccount().name);
    } catch (const std::exception&) {
        // An account the system cannot name is left out; bindings to accounts will not match.
    }
    identity.SetSessionId(platform::CurrentSessionId());
    return identity;
}

std::optional<ProxyState> g_state;

// Made when the library is loaded and gone when it is unloaded. Loading always succeeds, whether
// the service is reachable or not.
struct LibraryLifetime {
    LibraryLifetime() {
        try {
            g_state.emplace();
            // A failed first connection is ignored here; a later EnsureChannel call tries again.
            g_state->EnsureChannel();
        } catch (...) {
        }
    }
    ~LibraryLifetime() { g_state.reset(); }
    LibraryLifetime(const LibraryLifetime&) = delete;
    LibraryLifetime& operator=(const LibraryLifetime&) = delete;
};
const LibraryLifetime g_lifetime;

}  // namespace

ProxyState::ProxyState() : caller_(OwnIdentity()) {}

ProxyState::~ProxyState() {
    // A receiving thread must not outlive the code it runs.
    std::map<uint32_t, std::shared_ptr<channel::CMessageTransport>> monitors;
    {
        const std::lock_guard lock(monitorsLock_);
        // The map is emptied under the lock, but receivers are stopped after it is released, so
        // monitorsLock_ is not held while they stop.
        monitors.swap(monitors_);
    }
    for (auto& [id, transport] : monitors)
        transport->StopReceiving();
}

std::shared_ptr<channel::CMessageTransport> ProxyState::FindMonitor(uint32_t monitorId) {
    const std::lock_guard lock(monitorsLock_);
    const auto it = monitors_.find(monitorId);
    return it != monitors_.end() ? it->second : nullptr;
}

std::shared_ptr<channel::CMessageTransport> ProxyState::FindOrOpenMonitor(uint32_t monitorId) {
    const std::lock_guard lock(monitorsLock_);
    // operator[] inserts a null entry; if opening fails it is erased, so no null stays in the map
    // and the next call tries again.
    auto& transport = monitors_[monitorId];
    if (!transport) {
        try {
            transport = channel::CMessageTransport::OpenForClient({caller_.ProcessId(), monitorId});
        } catch (const std::exception&) {
            monitors_.erase(monitorId);
            return nullptr;
        }
    }
    return transport;
}

std::shared_ptr<channel::CMessageTransport> ProxyState::TakeMonitor(uint32_t monitorId) {
    const std::lock_guard lock(monitorsLock_);
    const auto it = monitors_.find(monitorId);
    if (it == monitors_.end()) return nullptr;
    // Unlike FindMonitor, this removes the entry, leaving the caller with the map's reference.
    auto transport = std::move(it->second);
    monitors_.erase(it);
    return transport;
}

std::shared_ptr<channel::CCommandTransportClient> ProxyState::EnsureChannel() {
    // Two threads never replace the client under each other's feet.
    const std::lock_guard lock(connectLock_);
    // The current client, possibly null, goes in; the result, null when unreachable, replaces it.
    processClient_ = channel::EnsureProcessChannel(processClient_);
    return processClient_;
}

std::optional<channel::CommandPacket> ProxyState::Exchange(channel::CCommandTransportClient& client,
                                                           const channel::CommandPacket& request) {
    return client.Exchange(request);
}

ProxyState& State() {
    // Reached empty only if creation at load threw.
    if (!g_state) g_state.emplace();
    return *g_state;
}

std::optional<uint32_t> ReplyResult(const channel::CommandPacket& reply) {
    const auto arguments = reply.Arguments();
    // Missing or empty arguments give nullopt rather than a result of 0.
    if (!arguments || arguments->empty()) return std::nullopt;
    return channel::ReadU32((*arguments)[0]);
}

}  // namespace tarvos::ticketlink
