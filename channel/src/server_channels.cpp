/*
 * Runs a server's command channels: one main channel, and one channel per client process, made
 * when a CMD_CONNECT on the main channel names that process. Every channel made here dispatches
 * through Forwarder, so Dispatch handles connects itself and passes any other known command to the
 * service. processes_ maps a process id to its channel under lock_. A reaper thread waits on the
 * client processes' handles, marks and stops the channels of ended processes, and the next Connect
 * drops their entries. connectLock_ admits one connection at a time, and stopLock_ keeps the stops
 * made by Connect and by the reaper from overlapping.
 */
#include "channel/server_channels.h"

#include <cerrno>
#include <map>
#include <vector>

#include "channel/channel_alive.h"
#include "channel/command_codes.h"
#include "platform/process.h"
#include "platform/readiness.h"
#include "platform/win_error.h"

namespace tarvos::channel {

ServerChannels::ServerChannels(CCommandTransportServer::Dispatcher service,
                               size_t channelsPerAccount)
    : service_(std::move(service)), channelsPerAccount_(channelsPerAccount) {}

ServerChannels::~ServerChannels() {
    StopAll();
}

CCommandTransportServer::Dispatcher ServerChannels::Forwarder() {
    // The lambda keeps this object's address, and the destructor's StopAll stops every channel it
    // was given to.
    return [this](CCommandTransportServer& channel, CommandPacket& packet) {
        return Dispatch(channel, packet);
    };
}

void ServerChannels::StartMainChannel() {
    const std::lock_guard lock(lock_);
    // Made once and kept; started only while not serving, so a second call starts no second
    // thread.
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
        // Taken out under the lock, so a later StartMainChannel makes a fresh main channel.
        main = std::move(main_);
    }
    // Outside the lock: the main channel's thread may be in Connect().
    if (main) main->Stop();
}

void ServerChannels::StopAll() {
    // The main channel goes first, so no CMD_CONNECT adds a channel once the map is emptied; the
    // reaper goes next, so it stops nothing while the channels below are stopped outside the lock.
    StopMainChannel();
    StopReaping();
    std::map<uint32_t, std::shared_ptr<CCommandTransportServer>> processes;
    {
        const std::lock_guard lock(lock_);
        processes.swap(processes_);
        reaped_.clear();
    }
    for (auto& [pid, channel] : processes)
        channel->Stop();
}

std::shared_ptr<CCommandTransportServer> ServerChannels::Connect(uint32_t processId) {
    uint32_t result = 0;
    return Connect(processId, result);
}

std::shared_ptr<CCommandTransportServer> ServerChannels::Connect(uint32_t processId,
                                                                 uint32_t& result) {
    // Stays 0 unless the account's bound is reached; an absent process, or a channel that cannot
    // be made or started, gives nullptr with 0.
    result = 0;
    const auto process = platform::ProcessById(int(processId));
    if (processId == 0 || !process) return nullptr;
    // One connection at a time, so two requests for one process never start two threads on its
    // objects. Only the main channel's thread connects, so no channel thread that a replacement
    // stops below can be waiting for this lock.
    const std::lock_guard connecting(connectLock_);
    {
        // The channels reaped since the last connection go now.
        const std::lock_guard lock(lock_);
        std::erase_if(processes_,
                      [&](const auto& entry) { return reaped_.contains(entry.second.get()); });
        reaped_.clear();
    }
    std::shared_ptr<CCommandTransportServer> previous = ProcessChannel(processId);
    // Reused only while its client runs, still has the process's account, and the channel answers
    // as alive; a process id now held by another account's process gets a new channel.
    if (previous && !previous->ClientEnded() && previous->ClientAccountId() == process->uid &&
        ChannelIsAlive(previous->Key())) {
        return previous;
    }
    // The stale entry leaves the map before it is stopped; stopLock_ keeps this stop from running
    // alongside the reaper's.
    if (previous) {
        {
            const std::lock_guard lock(lock_);
            processes_.erase(processId);
            reaped_.erase(previous.get());
        }
        const std::lock_guard stopping(stopLock_);
        previous->Stop();
    }
    std::shared_ptr<CCommandTransportServer> channel =
        CCommandTransportServer::ProcessChannel(processId, Forwarder());
    if (!channel) return nullptr;
    // Counted before the new channel joins the map: with a bound of 2 and two live channels for
    // the account, a third is refused and never started.
    if (ChannelsOfAccount(*channel->ClientAccountId()) >= channelsPerAccount_) {
        result = kConnectQuotaExceeded;
        return nullptr;
    }
    try {
        channel->Start();
    } catch (const platform::SystemError&) {
        return nullptr;
    }
    ++started_;
    {
        const std::lock_guard lock(lock_);
        processes_[processId] = channel;
    }
    // Starts the reaper, or wakes it so that it also watches the new process.
    StartReaping();
    return channel;
}

size_t ServerChannels::ChannelsOfAccount(uint32_t account) const {
    const std::lock_guard lock(lock_);
    size_t count = 0;
    for (const auto& [pid, channel] : processes_) {
        // A channel whose process ended counts no more, whether or not it is reaped yet.
        if (channel->ClientAccountId() == account && !channel->ClientEnded()) ++count;
    }
    return count;
}

void ServerChannels::StartReaping() {
    const std::lock_guard lock(lock_);
    // A running reaper is woken to rebuild its wait list.
    if (reaping_) {
        WakeReaper();
        return;
    }
    // The wake event is made once and kept across StopReaping.
    if (!reaperWake_) {
        try {
            reaperWake_.emplace();
        } catch (const platform::SystemError&) {
            return;  // channels then go with the service, as before
        }
    }
    // Set before the thread starts, because Reap returns at once when it reads false.
    reaping_ = true;
    try {
        reaper_ = std::thread(&ServerChannels::Reap, this);
    } catch (const std::system_error&) {
        reaping_ = false;
    }
}

void ServerChannels::StopReaping() {
    {
        // Cleared and woken under the lock, so Reap sees false on its next pass; the join is
        // outside it, since Reap takes lock_ on every pass.
        const std::lock_guard lock(lock_);
        if (!reaping_) return;
        reaping_ = false;
        WakeReaper();
    }
    if (reaper_.joinable()) reaper_.join();
}

void ServerChannels::WakeReaper() {
    reaperWake_->Set();
}

void ServerChannels::Reap() {
    for (;;) {
        // Index 0 is the wake event, then one handle per unreaped channel, so ready[i + 1] belongs
        // to channels[i]; two channels give three entries.
        std::vector<int> watched{reaperWake_->descriptor()};
        std::vector<std::shared_ptr<CCommandTransportServer>> channels;
        {
            const std::lock_guard lock(lock_);
            if (!reaping_) return;
            for (const auto& [pid, channel] : processes_) {
                if (reaped_.contains(channel.get())) continue;
                watched.push_back(channel->ClientProcessHandle());
                channels.push_back(channel);
            }
        }
        std::vector<bool> ready;
        try {
            ready = platform::WaitReady(watched);
        } catch (const platform::SystemError&) {
            return;
        }
        // Cleared only when it fired; the next pass rebuilds the list anyway.
        if (ready[0]) reaperWake_->Clear();
        for (size_t i = 0; i < channels.size(); ++i) {
            if (!ready[i + 1]) continue;
            const std::shared_ptr<CCommandTransportServer>& ended = channels[i];
            // Marked reaped before it stops, so that a connection made once the channel is seen
            // gone also drops its entry; until then the entry stays, for what it tells of the
            // process. This thread's copy keeps the channel while it stops.
            {
                const std::lock_guard lock(lock_);
                // Marked only if the map still holds this very channel for the process, not a
                // replacement made by Connect since.
                if (ProcessChannelLocked(ended->ClientProcessId()) == ended) {
                    reaped_.insert(ended.get());
                }
            }
            const std::lock_guard stopping(stopLock_);
            ended->Stop();
        }
    }
}

std::shared_ptr<CCommandTransportServer> ServerChannels::ProcessChannel(uint32_t processId) const {
    const std::lock_guard lock(lock_);
    return ProcessChannelLocked(processId);
}

// The caller holds lock_.
std::shared_ptr<CCommandTransportServer> ServerChannels::ProcessChannelLocked(
    uint32_t processId) const {
    const auto it = processes_.find(processId);
    return it != processes_.end() ? it->second : nullptr;
}

bool ServerChannels::Dispatch(CCommandTransportServer& channel, CommandPacket& packet) {
    const auto arguments = packet.Arguments();
    if (!arguments || arguments->empty()) return false;
    const auto code = ReadU32((*arguments)[0]);
    if (!code || !IsKnownCommand(*code)) return false;
    // Any known command other than CMD_CONNECT goes to the service; with no service it is refused.
    if (*code != CMD_CONNECT) return service_ && service_(channel, packet);
    // Connections are made over the main channel only.
    if (!channel.Key().IsMain()) return false;

    // A connect carries exactly code, key and process id, and the key must be that process's own
    // key: key {1, 2} with id 1 is refused.
    if (arguments->size() != 3) return false;
    const auto key = ChannelKeyFrom((*arguments)[1]);
    const auto processId = ReadU32((*arguments)[2]);
    if (!key || !processId || *key != ProcessChannelKey(*processId)) return false;
    uint32_t result = 0;
    Connect(*processId, result);
    // The reply holds only the result: 0 also when no channel was made, which the client learns
    // from whether the channel comes alive.
    packet = PacketBuilder().AddU32(result).Build();
    return true;
}

}  // namespace tarvos::channel
