#include "channel/command_transport_server.h"

#include <unistd.h>

#include <atomic>
#include <future>

#include "channel/packet_transfer.h"
#include "platform/process.h"
#include "platform/win_error.h"
#include "private_event.h"

namespace tarvos::channel {
namespace {

using platform::Event;
using platform::EventReset;
using platform::kInfinite;
using platform::ObjectSecurity;
using platform::WaitStatus;

// The thread that owns the mutex, 0 when it is free.
uint32_t OwnerOf(platform::Mutex& mutex) {
    return std::atomic_ref<uint32_t>(*mutex.StateWord()).load();
}

}  // namespace

// What the serving thread uses; shared with the thread so that a Stop() from the thread itself
// leaves it everything it still touches.
struct CCommandTransportServer::ServingState {
    ServingState(ChannelKey key, const ObjectSecurity& objectSecurity)
        : section(platform::Section::Create(CommandObjectName(key, suffix::kSection),
                                            kChannelSectionSize, objectSecurity)),
          window(section.Map()),
          execute(MakeEvent(key, suffix::kExecute, EventReset::kAuto, objectSecurity)),
          clientDone(MakeEvent(key, suffix::kClientDone, EventReset::kAuto, objectSecurity)),
          serverDone(MakeEvent(key, suffix::kServerDone, EventReset::kAuto, objectSecurity)),
          finish(MakeEvent(key, suffix::kFinish, EventReset::kManual, objectSecurity)),
          alive(MakeEvent(key, suffix::kAlive, EventReset::kManual, objectSecurity)),
          serving(platform::Mutex::Create(CommandObjectName(key, suffix::kServing), false,
                                          objectSecurity)),
          stop(detail::MakePrivateEvent(EventReset::kManual)),
          security(objectSecurity) {
        if (window.size() < kChannelSectionSize) {
            throw platform::SystemError(platform::kErrorInvalidParameter,
                                        "command channel window of the wrong size");
        }
    }

    static Event MakeEvent(ChannelKey key, std::string_view objectSuffix, EventReset reset,
                           const ObjectSecurity& objectSecurity) {
        return Event::Create(CommandObjectName(key, objectSuffix), reset, false, objectSecurity);
    }

    platform::Section section;
    platform::SectionView window;
    Event execute;
    Event clientDone;
    Event serverDone;
    Event finish;
    Event alive;
    platform::Mutex serving;
    Event stop;
    ObjectSecurity security;
    std::atomic<bool> running = true;
};

std::unique_ptr<CCommandTransportServer> CCommandTransportServer::MainChannel(
    Dispatcher dispatcher) {
    return std::make_unique<CCommandTransportServer>(ConstructionKey{}, kMainChannelKey,
                                                     std::move(dispatcher), std::nullopt, 0);
}

std::unique_ptr<CCommandTransportServer> CCommandTransportServer::ProcessChannel(
    uint32_t processId, Dispatcher dispatcher) {
    if (processId == 0) return nullptr;
    const auto process = platform::ProcessById(int(processId));
    if (!process) return nullptr;
    return std::make_unique<CCommandTransportServer>(
        ConstructionKey{}, ProcessChannelKey(processId), std::move(dispatcher), process->uid,
        process->sessionId);
}

CCommandTransportServer::CCommandTransportServer(ConstructionKey, ChannelKey key,
                                                 Dispatcher dispatcher,
                                                 std::optional<uid_t> account, uint32_t sessionId)
    : key_(key), dispatcher_(std::move(dispatcher)), account_(account), sessionId_(sessionId) {}

CCommandTransportServer::~CCommandTransportServer() {
    Stop();
}

bool CCommandTransportServer::Serving() const {
    return state_ && state_->running;
}

void CCommandTransportServer::Start() {
    if (Serving()) return;
    Stop();
    const ObjectSecurity security = account_
                                        ? ObjectSecurity::OwnedBy(*account_)
                                        : ObjectSecurity(platform::ObjectSharing::kEveryAccount);
    auto state = std::make_shared<ServingState>(key_, security);
    std::promise<bool> holding;
    std::future<bool> held = holding.get_future();
    state_ = state;
    try {
        thread_ = std::thread(&CCommandTransportServer::Serve, this, state, std::move(holding));
    } catch (...) {
        state_.reset();
        throw;
    }
    // Alive once the thread holds its mutex, so that a second request for the same channel
    // finds it serving.
    if (held.get()) {
        state->alive.Set();
    } else {
        Stop();
        throw platform::SystemError(platform::kErrorInvalidHandle,
                                    "command channel thread could not take its mutex");
    }
}

void CCommandTransportServer::Stop() {
    if (!state_) return;
    state_->stop.Set();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    state_.reset();
}

void CCommandTransportServer::Serve(CCommandTransportServer* server,
                                    std::shared_ptr<ServingState> state,
                                    std::promise<bool> holding) {
    try {
        // Free, or abandoned by a killed service of before: either way ours now.
        const auto taken = platform::WaitOne(state->serving, kInfinite);
        holding.set_value(taken.status != WaitStatus::kTimeout);
    } catch (...) {
        holding.set_value(false);
        state->running = false;
        return;
    }
    try {
        for (;;) {
            const platform::WaitResult result =
                platform::WaitAny({&state->stop, &state->execute}, kInfinite);
            if (result.index == 0) break;
            if (result.status != WaitStatus::kSignaled) {
                state->stop.Set();
                break;
            }
            server->ServeOneExchange(*state);
        }
    } catch (...) {
        // The thread ends quietly; the channel is no longer alive.
    }
    try {
        state->alive.Reset();
        state->serving.Release();
    } catch (...) {
    }
    state->running = false;
}

void CCommandTransportServer::ServeOneExchange(ServingState& state) {
    // The client holds its mutex for the whole exchange; without one there is no client.
    std::optional<platform::Mutex> clientHold;
    try {
        clientHold.emplace(platform::Mutex::Open(CommandObjectName(key_, suffix::kClientMutex)));
    } catch (const platform::SystemError&) {
        state.finish.Set();
        return;
    }
    // The client that set EXECUTE holds the mutex now; the exchange is served for that thread only.
    const uint32_t owner = OwnerOf(*clientHold);
    if (!Exchange(state, *clientHold, owner)) {
        // Another client's exchange has begun (ours died, and the mutex passed on): leave it be,
        // its request is served next.
        const uint32_t now = OwnerOf(*clientHold);
        if (now != 0 && now != owner && now != platform::CurrentThreadId()) return;
        // FINISH first: a client that gets the mutex after us must not find it stale.
        state.finish.Set();
        try {
            while (true)
                clientHold->Release();
        } catch (const platform::SystemError&) {
            // Not (or no longer) ours.
        }
    }
}

bool CCommandTransportServer::Exchange(ServingState& state, platform::Mutex& clientHold,
                                       uint32_t clientThread) {
    TransferEnds request;
    request.window = state.window.bytes();
    request.chunkWritten = &state.clientDone;
    request.chunkConsumed = &state.serverDone;
    request.abort = &state.stop;
    request.peerHold = &clientHold;
    request.peerOwner = clientThread;
    request.rendezvousSecurity = state.security;
    request.scrambleSeed = key_.low;

    CommandPacket packet;
    if (!ReceivePacket(request, packet.Bytes())) return false;
    bool accepted = false;
    try {
        accepted = dispatcher_ && dispatcher_(*this, packet);
    } catch (...) {
        accepted = false;
    }
    if (!accepted) return false;

    TransferEnds reply = request;
    reply.chunkWritten = &state.serverDone;
    reply.chunkConsumed = &state.clientDone;
    return bool(SendPacket(reply, packet.Bytes()));
}

}  // namespace tarvos::channel
