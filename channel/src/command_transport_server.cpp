#include "channel/command_transport_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "channel/packet_transfer.h"
#include "platform/process.h"
#include "platform/readiness.h"
#include "platform/win_error.h"
#include "private_event.h"

namespace tarvos::channel {
namespace {

using platform::Event;
using platform::EventReset;
using platform::kInfinite;
using platform::ObjectSecurity;
using platform::WaitStatus;

// How often a refused client's mutex is looked at while it still holds it.
constexpr uint32_t kOwnerCheckMs = 100;
// How long a broken-off request's client has to be found dead before it is told to give up.
constexpr uint32_t kBrokenOffGraceMs = 1000;
// How often a channel that every account may open puts back object files someone cut short while
// nobody touched them (a client refuses to open a cut file; see kernel_objects.h).
constexpr uint32_t kMendIntervalMs = 1000;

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

    // Puts back the files of the objects that clients open by name, and the states the serving
    // thread keeps in them (the channel is alive, the thread serves it), which a cut file loses
    // whoever grows it back.
    void Mend() {
        section.Mend();
        for (const Event* event : {&execute, &clientDone, &serverDone, &finish, &alive})
            event->Mend();
        serving.Mend();
        alive.Set();
        if (OwnerOf(serving) != platform::CurrentThreadId()) platform::WaitOne(serving, 0);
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
    // The clients' "MUTEX_CMD", kept open from one exchange to the next while its name leads to it.
    std::optional<platform::Mutex> clientHold;
};

std::unique_ptr<CCommandTransportServer> CCommandTransportServer::MainChannel(
    Dispatcher dispatcher) {
    return std::make_unique<CCommandTransportServer>(ConstructionKey{}, kMainChannelKey,
                                                     std::move(dispatcher), std::nullopt, 0,
                                                     platform::UniqueFd());
}

std::unique_ptr<CCommandTransportServer> CCommandTransportServer::ProcessChannel(
    uint32_t processId, Dispatcher dispatcher) {
    if (processId == 0 || processId > uint32_t(INT32_MAX)) return nullptr;
    // The pidfd first, the facts after: facts of a process that took the id over after the pidfd
    // was opened are caught by the pidfd having ended.
    platform::UniqueFd process = platform::WatchProcess(processId);
    if (!process.valid()) return nullptr;
    const auto facts = platform::ProcessById(int(processId));
    if (!facts) return nullptr;
    auto channel = std::make_unique<CCommandTransportServer>(
        ConstructionKey{}, ProcessChannelKey(processId), std::move(dispatcher), facts->uid,
        facts->sessionId, std::move(process));
    if (channel->ClientEnded()) return nullptr;
    return channel;
}

CCommandTransportServer::CCommandTransportServer(ConstructionKey, ChannelKey key,
                                                 Dispatcher dispatcher,
                                                 std::optional<uint32_t> account,
                                                 uint32_t sessionId, platform::UniqueFd process)
    : key_(key),
      dispatcher_(std::move(dispatcher)),
      account_(account),
      sessionId_(sessionId),
      process_(std::move(process)) {}

bool CCommandTransportServer::ClientEnded() const {
    if (!process_.valid()) return false;
    return platform::IsReady(process_.get());
}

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
        const bool shared = state->security.sharing == platform::ObjectSharing::kEveryAccount;
        for (;;) {
            const platform::WaitResult result = platform::WaitAny(
                {&state->stop, &state->execute}, shared ? kMendIntervalMs : kInfinite);
            if (result.status == WaitStatus::kTimeout) {
                state->Mend();
                continue;
            }
            if (result.index == 0) break;
            if (result.status != WaitStatus::kSignaled) {
                state->stop.Set();
                break;
            }
            // Whatever the other end did to the shared objects fails this exchange only: the
            // channel goes on serving.
            try {
                server->ServeOneExchange(*state);
            } catch (const std::exception&) {
                try {
                    state->finish.Set();
                } catch (const std::exception&) {
                }
            }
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
    std::optional<platform::Mutex>& clientHold = state.clientHold;
    try {
        if (clientHold && !clientHold->StillNamed()) clientHold.reset();
        if (!clientHold) {
            clientHold.emplace(
                platform::Mutex::Open(CommandObjectName(key_, suffix::kClientMutex)));
        }
    } catch (const platform::SystemError&) {
        state.finish.Set();
        return;
    }
    // The client that set EXECUTE holds the mutex now; the exchange is served for that thread only.
    const uint32_t owner = OwnerOf(*clientHold);
    const ExchangeEnd end = Exchange(state, *clientHold, owner);
    if (end == ExchangeEnd::kAnswered) return;
    // Another client's exchange has begun (ours died, and the mutex passed on): leave it be, its
    // request is served next.
    const uint32_t now = OwnerOf(*clientHold);
    if (now != 0 && now != owner && now != platform::CurrentThreadId()) return;
    // A request broken off before it was all taken (too large, malformed, or its client died
    // before our transfer saw it go): a dead client's mutex is taken over before FINISH, so that
    // the client after it finds the mutex free rather than abandoned.
    if (end == ExchangeEnd::kBrokenOff && now == owner && owner != 0) {
        WaitForClientMutex(state, *clientHold, owner, kBrokenOffGraceMs);
    }
    // FINISH first: a client that gets the mutex after us must not find it stale.
    state.finish.Set();
    try {
        while (true)
            clientHold->Release();
    } catch (const platform::SystemError&) {
        // Not (or no longer) ours.
    }
}

// Waits until this thread owns the client's mutex, the channel stops, the mutex passes to
// another thread than `owner`, or the time is up.
void CCommandTransportServer::WaitForClientMutex(ServingState& state, platform::Mutex& clientHold,
                                                 uint32_t owner, uint32_t limitMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        uint32_t step = kOwnerCheckMs;
        if (limitMs != kInfinite) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            if (spent >= limitMs) return;
            step = std::min<uint32_t>(step, limitMs - uint32_t(spent));
        }
        const auto taken = platform::WaitAny({&state.stop, &clientHold}, step);
        if (taken.status != WaitStatus::kTimeout || OwnerOf(clientHold) != owner) return;
    }
}

CCommandTransportServer::ExchangeEnd CCommandTransportServer::Exchange(ServingState& state,
                                                                       platform::Mutex& clientHold,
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
    request.maxPacketSize = key_.IsMain() ? kMainChannelRequestLimit : kProcessChannelRequestLimit;

    CommandPacket packet;
    if (!ReceivePacket(request, packet.Bytes())) return ExchangeEnd::kBrokenOff;
    bool accepted = false;
    try {
        accepted = dispatcher_ && dispatcher_(*this, packet);
    } catch (...) {
        accepted = false;
    }
    if (!accepted) return ExchangeEnd::kRefused;

    TransferEnds reply = request;
    reply.chunkWritten = &state.serverDone;
    reply.chunkConsumed = &state.clientDone;
    return SendPacket(reply, packet.Bytes()) ? ExchangeEnd::kAnswered : ExchangeEnd::kBrokenOff;
}

}  // namespace tarvos::channel
