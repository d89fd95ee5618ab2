#pragma once
// The client's end of a channel, and the handshake that gives a client process a channel of its
// own.
//
// An exchange takes the channel's "MUTEX_CMD" (made by the first client: open to every account on
// the main channel, owner-only on a process's own channel), sends the request and receives the
// reply in the same packet. The waits for the service are without time limit; a service that is
// not serving is found before the exchange starts (the alive test), and one that refuses the
// request sets "EVENT_CMD_FINISH", which ends the wait. The client uses only objects made by the
// system account (the service) or by its own account: anybody else's object is somebody posing as
// the service, and the exchange fails.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "channel/channel_alive.h"
#include "channel/channel_names.h"
#include "channel/command_packet.h"
#include "channel/message_transport.h"
#include "channel/protect_pool.h"

namespace tarvos::channel {

class CCommandTransportClient {
public:
    explicit CCommandTransportClient(ChannelKey key);
    ~CCommandTransportClient();
    CCommandTransportClient(const CCommandTransportClient&) = delete;
    CCommandTransportClient& operator=(const CCommandTransportClient&) = delete;

    ChannelKey Key() const { return key_; }
    bool IsAlive();

    // The reply, or nullopt when the exchange failed (no channel, objects of a stranger, refused,
    // or broken off).
    std::optional<CommandPacket> Exchange(const CommandPacket& request);

    // The notification queues opened through this channel.
    CProtectPool<CMessageTransport>& Transports() { return transports_; }

private:
    struct OpenObjects;

    ChannelKey key_;
    ChannelAliveTest alive_;
    CProtectPool<CMessageTransport> transports_;
    // The channel's objects stay open from one exchange to the next while the channel lives;
    // exchanges of this object's threads take turns.
    std::mutex exchangeLock_;
    std::unique_ptr<OpenObjects> open_;
};

struct ConnectPatience {
    uint32_t attempts = 100;
    std::chrono::milliseconds interval{100};
};

// The connection handshake: `current` when its channel is alive; otherwise, when the main channel
// is alive, asks the service for this process's channel (CMD_CONNECT) and returns a new client for
// it once it is alive or the patience is spent (the caller's exchange then fails); null when the
// main channel is not alive or the service did not answer. The caller serialises calls and keeps
// the result.
std::shared_ptr<CCommandTransportClient> EnsureProcessChannel(
    const std::shared_ptr<CCommandTransportClient>& current, ConnectPatience patience = {});

}  // namespace tarvos::channel
