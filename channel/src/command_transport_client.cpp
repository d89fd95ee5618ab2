/*
 * The client end of a command channel. It opens the channel's objects, accepts them only when the
 * service or this account made them, and runs one request and reply at a time over the mapped
 * window. Exchange holds exchangeLock_ and the channel's client mutex, sets execute, sends the
 * request and receives the reply with the two chunk events swapped. The opened objects are kept
 * only after an exchange succeeds. EnsureProcessChannel asks the main channel for this process's
 * channel with CMD_CONNECT and waits a bounded time for it to come alive.
 */
#include "channel/command_transport_client.h"

#include <thread>

#include "channel/channel_alive.h"
#include "channel/command_codes.h"
#include "channel/packet_transfer.h"
#include "object_trust.h"
#include "platform/kernel_objects.h"
#include "platform/process.h"
#include "platform/win_error.h"

namespace tarvos::channel {
namespace {

using platform::Event;
using platform::kInfinite;
using platform::ObjectSecurity;
using platform::ObjectSharing;
using platform::WaitStatus;

ObjectSecurity ClientSecurity(ChannelKey key) {
    // Every account may open the main channel's mutex; a process channel's mutex gets default
    // security.
    return key.IsMain() ? ObjectSecurity(ObjectSharing::kEveryAccount) : ObjectSecurity();
}

using platform::MutexHold;

// The channel's objects as the client opens them.
struct ClientObjects {
    platform::Mutex mutex;
    platform::Section section;
    Event execute;
    Event clientDone;
    Event serverDone;
    Event finish;
};

// Nullopt when an object is missing or made by somebody else than the service or this account.
std::optional<ClientObjects> OpenChannel(ChannelKey key) {
    const auto name = [&](std::string_view objectSuffix) {
        return CommandObjectName(key, objectSuffix);
    };
    try {
        ClientObjects objects{
            platform::Mutex::Create(name(suffix::kClientMutex), false, ClientSecurity(key)),
            platform::Section::Open(name(suffix::kSection)),
            Event::Open(name(suffix::kExecute)),
            Event::Open(name(suffix::kClientDone)),
            Event::Open(name(suffix::kServerDone)),
            Event::Open(name(suffix::kFinish))};
        // Any client account may have made the main channel's mutex; its own channel's only the
        // client's account.
        if (!key.IsMain() && !detail::MadeByTrustedAccount(objects.mutex.OwnerAccountId())) {
            return std::nullopt;
        }
        const platform::WaitableObject* events[] = {&objects.execute, &objects.clientDone,
                                                    &objects.serverDone, &objects.finish};
        for (const platform::WaitableObject* event : events) {
            if (!detail::MadeByTrustedAccount(event->OwnerAccountId())) return std::nullopt;
        }
        // A section of another size is refused, since the transfer needs a window of exactly
        // kChannelSectionSize bytes.
        if (!detail::MadeByTrustedAccount(objects.section.OwnerAccountId()) ||
            objects.section.Size() != kChannelSectionSize) {
            return std::nullopt;
        }
        return objects;
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

}  // namespace

struct CCommandTransportClient::OpenObjects {
    explicit OpenObjects(ClientObjects opened)
        : objects(std::move(opened)), window(objects.section.Map()) {}
    ClientObjects objects;
    platform::SectionView window;
};

CCommandTransportClient::CCommandTransportClient(ChannelKey key) : key_(key), alive_(key) {}
CCommandTransportClient::~CCommandTransportClient() = default;

bool CCommandTransportClient::IsAlive() {
    return alive_();
}

std::optional<CommandPacket> CCommandTransportClient::Exchange(const CommandPacket& request) {
    const std::lock_guard turn(exchangeLock_);
    // A dead channel drops whatever was open, so a later exchange reopens everything.
    if (!IsAlive()) {
        open_.reset();
        return std::nullopt;
    }
    if (!open_) {
        std::optional<ClientObjects> opened = OpenChannel(key_);
        if (!opened) return std::nullopt;
        try {
            open_ = std::make_unique<OpenObjects>(std::move(*opened));
        } catch (const platform::SystemError&) {
            return std::nullopt;
        }
    }
    // A failed exchange leaves nothing open: the next one starts afresh.
    std::unique_ptr<OpenObjects> keep = std::move(open_);
    ClientObjects* objects = &keep->objects;
    try {
        const platform::WaitResult taken = platform::WaitOne(objects->mutex, kInfinite);
        // An abandoned mutex passes to this thread because its last holder ended while holding it;
        // it is given back and the exchange fails.
        if (taken.status == WaitStatus::kAbandoned) {
            objects->mutex.Release();
            return std::nullopt;
        }
        if (taken.status != WaitStatus::kSignaled) return std::nullopt;
        MutexHold hold(objects->mutex);
        // Under the mutex no other exchange runs: what a broken-off exchange left set is stale.
        objects->finish.Reset();
        objects->clientDone.Reset();
        objects->serverDone.Reset();

        TransferEnds ends;
        ends.window = keep->window.bytes();
        ends.chunkWritten = &objects->clientDone;
        ends.chunkConsumed = &objects->serverDone;
        ends.abort = &objects->finish;
        ends.rendezvousSecurity = ClientSecurity(key_);
        // The client refuses a rendezvous event made by another account than its own or the
        // system's.
        ends.checkRendezvousOwner = true;
        // The seed is the key's low word, so both ends scramble alike: 0 on the main channel, the
        // process id on a process channel.
        ends.scrambleSeed = key_.low;
        objects->execute.Set();
        if (!SendPacket(ends, request.Bytes())) return std::nullopt;

        // For the reply the service writes and sets serverDone, and the client acknowledges on
        // clientDone.
        ends.chunkWritten = &objects->serverDone;
        ends.chunkConsumed = &objects->clientDone;
        CommandPacket reply;
        if (!ReceivePacket(ends, reply.Bytes())) return std::nullopt;
        open_ = std::move(keep);
        return reply;
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

std::shared_ptr<CCommandTransportClient> EnsureProcessChannel(
    const std::shared_ptr<CCommandTransportClient>& current, ConnectPatience patience) {
    if (current && current->IsAlive()) return current;
    // Without a live main channel no connection is tried.
    if (!ChannelIsAlive(kMainChannelKey)) return nullptr;

    const uint32_t processId = platform::CurrentProcessId();
    try {
        platform::Mutex mainMutex =
            platform::Mutex::Create(CommandObjectName(kMainChannelKey, suffix::kClientMutex), false,
                                    ObjectSecurity(ObjectSharing::kEveryAccount));
        const platform::WaitResult taken = platform::WaitOne(mainMutex, kInfinite);
        // An abandoned mutex is given back and the connection fails, as in Exchange.
        if (taken.status == WaitStatus::kAbandoned) mainMutex.Release();
        if (taken.status != WaitStatus::kSignaled) return nullptr;
        std::optional<CommandPacket> reply;
        {
            MutexHold hold(mainMutex);
            // The request is CMD_CONNECT, the process channel's key as 8 bytes and the process id;
            // the main channel's client is local, so its objects close once the reply is in.
            const auto key = KeyBytes(ProcessChannelKey(processId));
            CCommandTransportClient main(kMainChannelKey);
            reply = main.Exchange(
                PacketBuilder().AddU32(CMD_CONNECT).AddBytes(key).AddU32(processId).Build());
        }
        if (!reply) return nullptr;
        const auto arguments = reply->Arguments();
        // Only a first argument of exactly four bytes holding 0 counts as success;
        // kConnectQuotaExceeded or a malformed reply gives null.
        if (!arguments || arguments->empty() || ReadU32((*arguments)[0]) != 0u) return nullptr;
    } catch (const platform::SystemError&) {
        return nullptr;
    }

    auto client = std::make_shared<CCommandTransportClient>(ProcessChannelKey(processId));
    // Polls at most attempts times with interval between; 10 attempts of 50 ms wait about half a
    // second. The client is returned even if its channel never came alive, and its exchanges then
    // return nullopt.
    for (uint32_t attempt = 0; attempt < patience.attempts; ++attempt) {
        if (client->IsAlive()) break;
        std::this_thread::sleep_for(patience.interval);
    }
    return client;
}

}  // namespace tarvos::channel
