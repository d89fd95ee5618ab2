#pragma once
// The service's channels: the main channel and one channel per client process, made on
// CMD_CONNECT.
//
// Requests pass through here before the service sees them: a malformed packet or a code outside
// 1..12 is refused, and CMD_CONNECT (key (pid, 0) as 8 bytes, pid) is answered here with result
// 0 (over the main channel only). It makes the process's channel unless one for that key is alive
// and still belongs to the account that runs the process (a later process with the same id and
// another account gets a channel of its own); a process that does not exist gets none.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "channel/command_transport_server.h"

namespace tarvos::channel {

class ServerChannels {
public:
    // Every other command goes to the service's dispatcher.
    explicit ServerChannels(CCommandTransportServer::Dispatcher service);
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
    std::shared_ptr<CCommandTransportServer> ProcessChannel(uint32_t processId) const;
    // How many serving threads were started, the main channel's included.
    uint32_t ServingThreadsStarted() const { return started_; }

private:
    bool Dispatch(CCommandTransportServer& channel, CommandPacket& packet);
    CCommandTransportServer::Dispatcher Forwarder();

    CCommandTransportServer::Dispatcher service_;
    std::mutex connectLock_;
    mutable std::mutex lock_;
    std::unique_ptr<CCommandTransportServer> main_;
    std::map<uint32_t, std::shared_ptr<CCommandTransportServer>> processes_;
    std::atomic<uint32_t> started_ = 0;
};

}  // namespace tarvos::channel
