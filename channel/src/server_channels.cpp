#include "channel/server_channels.h"

#include "channel/channel_alive.h"
#include "channel/command_codes.h"
#include "platform/process.h"
#include "platform/win_error.h"

namespace tarvos::channel {

ServerChannels::ServerChannels(CCommandTransportServer::Dispatcher service)
    : service_(std::move(service)) {}

ServerChannels::~ServerChannels() {
    StopAll();
}

CCommandTransportServer::Dispatcher ServerChannels::Forwarder() {
    return [this](CCommandTransportServer& channel, CommandPacket& packet) {
        return Dispatch(channel, packet);
    };
}

void ServerChannels::StartMainChannel() {
    const std::lock_guard lock(lock_);
    if (!main_) main_ = CCommandTransportServer::MainChannel(Forwarder());
    if (!main_->Serving()) {
        main_->Start();
        ++started_;
    }
}

void ServerChannels::StopMainChannel() {
    std::unique_ptr<CCommandTransportServer> main;
    {
        const std::lock_guard lock(lock_);
        main = std::move(main_);
    }
    // Outside the lock: the main channel's thread may be in Connect().
    if (main) main->Stop();
}

void ServerChannels::StopAll() {
    StopMainChannel();
    std::map<uint32_t, std::shared_ptr<CCommandTransportServer>> processes;
    {
        const std::lock_guard lock(lock_);
        processes.swap(processes_);
    }
    for (auto& [pid, channel] : processes)
        channel->Stop();
}

std::shared_ptr<CCommandTransportServer> ServerChannels::Connect(uint32_t processId) {
    const auto process = platform::ProcessById(int(processId));
    if (processId == 0 || !process) return nullptr;
    // One connection at a time, so two requests for one process never start two threads on its
    // objects. Only the main channel's thread connects, so no channel thread that a replacement
    // stops below can be waiting for this lock.
    const std::lock_guard connecting(connectLock_);
    std::shared_ptr<CCommandTransportServer> previous = ProcessChannel(processId);
    if (previous && previous->ClientAccountId() == process->uid &&
        ChannelIsAlive(previous->Key())) {
        return previous;
    }
    if (previous) {
        {
            const std::lock_guard lock(lock_);
            processes_.erase(processId);
        }
        previous->Stop();
    }
    std::shared_ptr<CCommandTransportServer> channel =
        CCommandTransportServer::ProcessChannel(processId, Forwarder());
    if (!channel) return nullptr;
    try {
        channel->Start();
    } catch (const platform::SystemError&) {
        return nullptr;
    }
    ++started_;
    const std::lock_guard lock(lock_);
    processes_[processId] = channel;
    return channel;
}

std::shared_ptr<CCommandTransportServer> ServerChannels::ProcessChannel(uint32_t processId) const {
    const std::lock_guard lock(lock_);
    const auto it = processes_.find(processId);
    return it != processes_.end() ? it->second : nullptr;
}

bool ServerChannels::Dispatch(CCommandTransportServer& channel, CommandPacket& packet) {
    const auto arguments = packet.Arguments();
    if (!arguments || arguments->empty()) return false;
    const auto code = ReadU32((*arguments)[0]);
    if (!code || !IsKnownCommand(*code)) return false;
    if (*code != CMD_CONNECT) return service_ && service_(channel, packet);
    // Connections are made over the main channel only.
    if (!channel.Key().IsMain()) return false;

    if (arguments->size() != 3) return false;
    const auto key = ChannelKeyFrom((*arguments)[1]);
    const auto processId = ReadU32((*arguments)[2]);
    if (!key || !processId || *key != ProcessChannelKey(*processId)) return false;
    Connect(*processId);
    packet = PacketBuilder().AddU32(0).Build();
    return true;
}

}  // namespace tarvos::channel
