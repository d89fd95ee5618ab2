#pragma once
// The service's channels: the main channel and one channel per client process, made on
// CMD_CONNECT.
//
// Requests pass through here before the service sees them: a malformed packet or a code outside
// 1..12 is refused, and CMD_CONNECT (key (pid, 0) as 8 bytes, pid) is answered here with result
// 0 (over the main channel only). It makes the process's channel unless one for that key is alive
// and still belongs to the account that runs the process (a later process with the same id and
// another account gets a channel of its own); a process that does not exist gets none.
//
// A process's channel lives as long as its process: a reaping thread polls the channels' pidfds
// and stops the channel of every process that ended (its thread ends and its objects go); the
// stopped channel stays listed until the next connection. An account has at most channelsPerAccount
// channels at once; past that, CMD_CONNECT is answered kConnectQuotaExceeded and nothing is made.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "channel/command_transport_server.h"
#include "platform/readiness.h"
#include "platform/unique_fd.h"

namespace tarvos::channel {

// Far more processes of one account than use the service at once, far fewer than it takes to
// exhaust the service's threads.
inline constexpr size_t kChannelsPerAccount = 256;
// CMD_CONNECT's result past that bound (Win32's ERROR_NOT_ENOUGH_QUOTA).
inline constexpr uint32_t kConnectQuotaExceeded = 1816;

class ServerChannels {
public:
    // Every other command goes to the service's dispatcher.
    explicit ServerChannels(CCommandTransportServer::Dispatcher service,
                            size_t channelsPerAccount = kChannelsPerAccount);
    ~ServerChannels();
    ServerChannels(const ServerChannels&) = delete;
    ServerChannels& operator=(const ServerChannels&) = delete;

    // Throws SystemError when the main channel's objects cannot be made.
    void StartMainChannel();
    void StopMainChannel();
    // Stops every channel.
    void StopAll();

    // What CMD_CONNECT does for the process; the process's channel, or null when there is none.
    std::shared_ptr<CCommandTransportServer> Connect(uint32_t processId);
    // Connect, and the result CMD_CONNECT answers: 0, or kConnectQuotaExceeded when the process's
    // account has all the channels it may have.
    std::shared_ptr<CCommandTransportServer> Connect(uint32_t processId, uint32_t& result);
    std::shared_ptr<CCommandTransportServer> ProcessChannel(uint32_t processId) const;
    // How many serving threads were started, the main channel's included.
    uint32_t ServingThreadsStarted() const { return started_; }

private:
    bool Dispatch(CCommandTransportServer& channel, CommandPacket& packet);
    CCommandTransportServer::Dispatcher Forwarder();
    std::shared_ptr<CCommandTransportServer> ProcessChannelLocked(uint32_t processId) const;
    size_t ChannelsOfAccount(uint32_t account) const;
    void StartReaping();
    void StopReaping();
    void WakeReaper();
    void Reap();

    CCommandTransportServer::Dispatcher service_;
    std::mutex connectLock_;
    mutable std::mutex lock_;
    std::unique_ptr<CCommandTransportServer> main_;
    std::map<uint32_t, std::shared_ptr<CCommandTransportServer>> processes_;
    // Channels the reaper stopped, still listed; under lock_.
    std::set<const CCommandTransportServer*> reaped_;
    // Held while a process channel is stopped: the reaper and a connection may both stop one.
    std::mutex stopLock_;
    std::atomic<uint32_t> started_ = 0;
    size_t channelsPerAccount_;
    // The reaping thread: an eventfd wakes it when the channels change or it is to end.
    std::optional<platform::WakeSignal> reaperWake_;
    std::thread reaper_;
    bool reaping_ = false;  // under lock_
};

}  // namespace tarvos::channel
