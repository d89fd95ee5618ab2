#pragma once
// The library's process-wide state: the clients of the main channel and of this process's own
// channel, the caller's identity, and the lock that serialises the exports.

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "channel/command_packet.h"
#include "channel/command_transport_client.h"
#include "channel/identity_info.h"
#include "channel/message_transport.h"

namespace tarvos::ticketlink {

class ProxyState {
public:
    ProxyState();
    // Stops every receiving thread before the library goes.
    ~ProxyState();
    ProxyState(const ProxyState&) = delete;
    ProxyState& operator=(const ProxyState&) = delete;

    // The process's own channel, reconnecting through the main channel when it is dead; null when
    // the service cannot be reached.
    std::shared_ptr<channel::CCommandTransportClient> EnsureChannel();

    // One exchange under the export lock; nullopt when it failed.
    std::optional<channel::CommandPacket> Exchange(channel::CCommandTransportClient& client,
                                                   const channel::CommandPacket& request);

    const channel::IdentityInfo& Caller() const { return caller_; }
    std::mutex& ExportLock() { return exportLock_; }
    // The notification queues this process registered, by monitor id. They outlive a
    // reconnection: a queue is named by the process and the monitor id, not by the channel.
    std::shared_ptr<channel::CMessageTransport> FindMonitor(uint32_t monitorId);
    // The registered queue, or a new one opened (and kept) for the monitor id.
    std::shared_ptr<channel::CMessageTransport> FindOrOpenMonitor(uint32_t monitorId);
    std::shared_ptr<channel::CMessageTransport> TakeMonitor(uint32_t monitorId);

private:
    channel::IdentityInfo caller_;
    std::mutex connectLock_;
    std::shared_ptr<channel::CCommandTransportClient> processClient_;
    std::mutex exportLock_;
    std::mutex monitorsLock_;
    std::map<uint32_t, std::shared_ptr<channel::CMessageTransport>> monitors_;
};

// The state made when the library was loaded.
ProxyState& State();

// The first u32 argument of a reply.
std::optional<uint32_t> ReplyResult(const channel::CommandPacket& reply);

}  // namespace tarvos::ticketlink
