#pragma once
// The service's end of one channel: a thread that serves one exchange at a time.
//
// Start() makes the channel's window (16384 bytes) and its five events, sets "EVENT_CHK_ALIVE"
// and starts the thread; the thread waits for "EVENT_CMD_EXECUTE", receives the request, hands it
// to the dispatcher (which replaces it by the reply, or refuses it) and sends the reply; a failed
// or refused request sets "EVENT_CMD_FINISH" so the waiting client gives up. Stop() sets the
// private stop event, which also aborts an exchange in progress, and waits for the thread.
//
// Who may open the channel: the main channel (0, 0) is open to every account; a process's own
// channel belongs to the account that runs that process (as the system reports it when the channel
// is made), and is not made at all for a process that does not exist. While it serves a request the
// thread watches the client's "MUTEX_CMD" as well: a client that dies in the middle of an exchange
// abandons it, and the thread gives that exchange up instead of waiting for ever.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "channel/channel_names.h"
#include "channel/command_packet.h"
#include "channel/message_transport.h"
#include "channel/protect_pool.h"
#include "platform/kernel_objects.h"
#include "platform/unique_fd.h"

namespace tarvos::channel {

// The largest request a channel takes. The main channel carries only CMD_CONNECT, 36 bytes (the
// code, the 8-byte channel key and the process id), and takes no more than a small request; a
// process's own channel carries ticket data, which has
// no size of its own, so it takes what any real caller sends and no more than the service can
// hold for every client at once.
inline constexpr size_t kMainChannelRequestLimit = 1024;
inline constexpr size_t kProcessChannelRequestLimit = size_t(64) << 20;

class CCommandTransportServer {
    struct ConstructionKey {};

public:
    // Decodes a request, replaces it by the reply and returns true, or returns false to refuse it.
    // Called on the channel's thread; an exception it throws refuses the request.
    using Dispatcher = std::function<bool(CCommandTransportServer& channel, CommandPacket& packet)>;

    static std::unique_ptr<CCommandTransportServer> MainChannel(Dispatcher dispatcher);
    // Null when there is no process with that id. The channel holds a pidfd of the process it was
    // made for, for its whole life: that process ending is seen on it, and a later process that
    // gets the same id is not taken for it.
    static std::unique_ptr<CCommandTransportServer> ProcessChannel(uint32_t processId,
                                                                   Dispatcher dispatcher);

    CCommandTransportServer(ConstructionKey, ChannelKey key, Dispatcher dispatcher,
                            std::optional<uint32_t> account, uint32_t sessionId,
                            platform::UniqueFd process);
    ~CCommandTransportServer();
    CCommandTransportServer(const CCommandTransportServer&) = delete;
    CCommandTransportServer& operator=(const CCommandTransportServer&) = delete;

    // Makes the channel's objects and starts serving; does nothing when already serving. Throws
    // SystemError when an object cannot be made (one of its names taken by a third account, for
    // example).
    void Start();
    // Stops serving and waits for the thread, unless called on that thread.
    void Stop();
    // The thread runs.
    bool Serving() const;

    ChannelKey Key() const { return key_; }
    // The channel's client process, its session and account; 0, 0 and none on the main channel.
    uint32_t ClientProcessId() const { return key_.low; }
    uint32_t ClientSessionId() const { return sessionId_; }
    std::optional<uint32_t> ClientAccountId() const { return account_; }
    // The pidfd of the channel's process (-1 on the main channel): readable once it has ended.
    int ClientProcessHandle() const { return process_.get(); }
    // The channel's process has ended (never on the main channel).
    bool ClientEnded() const;

    // The notification queues opened through this channel.
    CProtectPool<CMessageTransport>& Transports() { return transports_; }

private:
    struct ServingState;
    static void Serve(CCommandTransportServer* server, std::shared_ptr<ServingState> state,
                      std::promise<bool> holding);
    void ServeOneExchange(ServingState& state);
    enum class ExchangeEnd { kAnswered, kRefused, kBrokenOff };
    ExchangeEnd Exchange(ServingState& state, platform::Mutex& clientHold, uint32_t clientThread);
    static void WaitForClientMutex(ServingState& state, platform::Mutex& clientHold, uint32_t owner,
                                   uint32_t limitMs);

    ChannelKey key_;
    Dispatcher dispatcher_;
    std::optional<uint32_t> account_;
    uint32_t sessionId_ = 0;
    platform::UniqueFd process_;
    CProtectPool<CMessageTransport> transports_;

    std::shared_ptr<ServingState> state_;
    std::thread thread_;
};

}  // namespace tarvos::channel
