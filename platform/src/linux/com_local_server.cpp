// The local server: its socket thread, its lifetime thread and the registration of class objects.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "com_local_server_state.h"
#include "com_socket_folder.h"
#include "platform/com/initialize.h"
#include "platform/com/local_server.h"
#include "platform/local_socket.h"
#include "platform/readiness.h"
#include "platform/win_error.h"

namespace tarvos::platform::com {
namespace {

using detail::Clock;
using detail::ServerConnection;
using State = LocalServer::State;

// How long a reply may wait for a client that reads nothing before its connection ends.
constexpr int kSendTimeoutSeconds = 10;
// How long a new registration waits for the class's server lock: a server that is ending lets it
// go at once, a serving one keeps it.
constexpr auto kServerLockWait = std::chrono::seconds(2);
// Bytes read per recv; a frame larger than this arrives over several reads into the connection's
// received buffer.
constexpr size_t kReadChunk = 64 * 1024;

// The one server in the process, held weakly so registration calls can find it without keeping it
// alive.
std::mutex currentMutex;
std::weak_ptr<State> currentServer;

std::shared_ptr<State> CurrentServer() {
    const std::lock_guard lock(currentMutex);
    return currentServer.lock();
}

// Hands one request to the apartment.
void Dispatch(const std::shared_ptr<State>& state,
              const std::shared_ptr<ServerConnection>& connection, wire::Message request) {
    // Clients may only send requests; a reply frame ends the connection just as a malformed frame
    // does.
    if (request.kind == wire::Kind::kReply) throw wire::MalformedFrame("a reply from a client");
    // Counted before posting, so the socket thread stops polling this connection once
    // kMaxQueuedRequests are waiting.
    ++connection->queued;
    state->apartment.Post([state, connection, request = std::move(request)]() mutable {
        // Once the LocalServer is ending, queued requests are skipped and its destructor releases
        // the objects.
        if (!state->ended) detail::Serve(*state, *connection, request);
        // The task that brings the count down from 64 to 63 wakes the socket thread so that it
        // polls the connection again.
        if (connection->queued-- == detail::kMaxQueuedRequests) state->Wake();
    });
}

void Disconnect(const std::shared_ptr<State>& state,
                const std::shared_ptr<ServerConnection>& connection) {
    ::shutdown(connection->socket.get(), SHUT_RDWR);
    // The socket is shut down at once on the socket thread, while releasing what the client held
    // is left to the apartment, which alone touches the objects.
    state->apartment.Post([state, connection] {
        if (!state->ended) detail::ReleaseConnection(*state, *connection);
    });
}

// Reads what the client sent and dispatches every complete frame; false when the connection
// ends (the client closed it, or sent a frame that breaks the rules).
bool Receive(const std::shared_ptr<State>& state,
             const std::shared_ptr<ServerConnection>& connection) {
    uint8_t chunk[kReadChunk];
    const ssize_t n = ::recv(connection->socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    // No data yet or an interrupted read keeps the connection; any other error ends it.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // Zero bytes means the client closed its side.
    if (n == 0) return false;
    auto& received = connection->received;
    received.insert(received.end(), chunk, chunk + n);
    try {
        size_t at = 0;
        // Splits every complete frame out of the buffer: with 10 bytes buffered and a header
        // giving 4, one 8-byte frame is dispatched and 2 bytes stay for the next read.
        while (received.size() - at >= 4) {
            uint8_t header[4];
            std::memcpy(header, received.data() + at, sizeof header);
            const uint32_t length = wire::BodyLength(header);
            if (received.size() - at - 4 < length) break;
            Dispatch(state, connection, wire::Decode(std::span(received.data() + at + 4, length)));
            at += 4 + size_t(length);
        }
        // Consumed frames are erased once, after the loop, rather than one at a time.
        received.erase(received.begin(), received.begin() + ptrdiff_t(at));
    } catch (const wire::MalformedFrame&) {
        return false;
    }
    return true;
}

void Accept(const UniqueFd& listener, const Guid& clsid,
            std::vector<std::shared_ptr<ServerConnection>>& connections) {
    UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) return;
    // The account's own processes only; the folder keeps others out already.
    if (PeerUid(client.get()) != ::geteuid()) return;
    // A send that blocks for more than 10 seconds fails, so a client that stops reading cannot
    // hold up replies indefinitely.
    const timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    connections.push_back(std::make_shared<ServerConnection>(std::move(client), clsid));
}

void RunSocketThread(const std::shared_ptr<State>& state) {
    std::vector<std::shared_ptr<ServerConnection>> connections;
    for (;;) {
        // Listeners are copied out under the lock on each turn; their shared_ptr keeps a
        // descriptor open even if the class is revoked during the poll.
        std::vector<std::pair<std::shared_ptr<UniqueFd>, Guid>> listeners;
        {
            const std::lock_guard lock(state->mutex);
            if (state->ended) break;
            for (const auto& [cookie, entry] : state->classes)
                listeners.emplace_back(entry.listener, entry.clsid);
        }
        // Slot 0 is the wake signal, then one slot per listener, then one per polled connection,
        // matching the indexes used below.
        std::vector<pollfd> waits = {{state->wake->descriptor(), POLLIN, 0}};
        for (const auto& [listener, clsid] : listeners)
            waits.push_back({listener->get(), POLLIN, 0});
        std::vector<std::shared_ptr<ServerConnection>> polled;
        for (const auto& connection : connections) {
            // A connection with 64 requests queued is not read until the apartment finishes one;
            // its unread bytes wait in the socket.
            if (connection->queued >= detail::kMaxQueuedRequests) continue;
            waits.push_back({connection->socket.get(), POLLIN, 0});
            polled.push_back(connection);
        }
        // A poll error, such as an interrupt, just starts the next turn.
        if (::poll(waits.data(), waits.size(), -1) < 0) continue;
        if (waits[0].revents & POLLIN) {
            state->wake->Clear();
        }
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (waits[1 + i].revents & POLLIN) {
                Accept(*listeners[i].first, listeners[i].second, connections);
            }
        }
        for (size_t i = 0; i < polled.size(); ++i) {
            // Any event, hang-up and error included, leads to a read; a read that fails or returns
            // zero ends the connection.
            if (waits[1 + listeners.size() + i].revents == 0) continue;
            if (Receive(state, polled[i])) continue;
            Disconnect(state, polled[i]);
            // Erasing from connections does not disturb this loop, which walks the separate polled
            // list.
            std::erase(connections, polled[i]);
        }
    }
    const std::lock_guard lock(state->mutex);
    // Connections still open are handed to the destructor, which releases their objects after this
    // thread has been joined.
    state->leftover = std::move(connections);
}

// Ends the server once no object has been held for the linger time: revokes the classes, pauses,
// and has the apartment quit.
void RunLifetimeThread(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->ended) return;
        // The linger clock runs only while no object is held and no factory is running; any change
        // notifies changed and the loop checks again.
        if (state->objects == 0 && state->creating == 0) {
            // With a linger of 30 s and the last object released at time t, the server ends at t +
            // 30 s unless an object is made before then.
            const auto due = state->idleSince + state->options.linger;
            if (Clock::now() >= due) break;
            state->changed.wait_until(lock, due);
        } else {
            state->changed.wait(lock);
        }
    }
    // Setting stopping makes new registrations fail with CO_E_SERVER_STOPPING.
    state->stopping = true;
    // Taken out under the lock and revoked outside it, because revoking unlinks files and closes
    // descriptors.
    auto revoked = std::move(state->classes);
    state->classes.clear();
    lock.unlock();
    for (auto& [cookie, entry] : revoked)
        detail::Revoke(entry);
    // Wakes the socket thread so it rebuilds its poll set without the revoked listeners.
    state->Wake();
    lock.lock();
    // Waits the revoke pause and returns early if the LocalServer's destructor ends things first;
    // otherwise the apartment is asked to quit.
    if (state->changed.wait_for(lock, state->options.revokePause,
                                [&] { return state->ended.load(); })) {
        return;
    }
    lock.unlock();
    state->apartment.Post([state] {
        // Checked again on the apartment, since the destructor may run between posting and
        // running.
        if (!state->ended) state->quit();
    });
}

}  // namespace

void State::Wake() const {
    wake->Set();
}

void State::ObjectsReleased(uint32_t count) {
    {
        const std::lock_guard lock(mutex);
        // Clamped at zero: releasing more objects than are counted leaves zero rather than
        // wrapping.
        objects -= std::min(objects, count);
        // The idle clock restarts only when the count reaches zero.
        if (objects == 0) idleSince = Clock::now();
    }
    changed.notify_all();
}

void detail::Revoke(ClassEntry& entry) {
    // The socket goes first, while the lock still keeps another server from binding a new one.
    ::unlinkat(entry.folder.get(), FileNameFor(entry.clsid, ".sock").c_str(), 0);
    entry.listener.reset();
    entry.serverLock.Reset();
}

LocalServer::LocalServer(Apartment& apartment, std::function<void()> quit,
                         LocalServerOptions options) {
    auto state = std::make_shared<State>(apartment, std::move(quit), options);
    // The wake signal exists before either thread starts, since both threads use it.
    state->wake.emplace();
    {
        const std::lock_guard lock(currentMutex);
        // Only one LocalServer may exist per process; a second constructor throws while the first
        // is alive.
        if (currentServer.lock()) throw std::logic_error("a local server runs in this process");
        currentServer = state;
    }
    state_ = state;
    // Each thread holds its own shared_ptr to the state.
    state->socketThread = std::thread([state] { RunSocketThread(state); });
    state->lifetimeThread = std::thread([state] { RunLifetimeThread(state); });
}

LocalServer::~LocalServer() {
    std::map<uint32_t, detail::ClassEntry> revoked;
    {
        const std::lock_guard lock(state_->mutex);
        // ended is set under the lock, so the lifetime thread and any registration that takes the
        // lock next see it.
        state_->ended = true;
        revoked = std::move(state_->classes);
        state_->classes.clear();
    }
    state_->changed.notify_all();
    state_->Wake();
    // The socket thread has already been woken to see ended, so both joins return.
    state_->lifetimeThread.join();
    state_->socketThread.join();
    // Revoked after the socket thread is joined, so no poll is still watching these listeners.
    for (auto& [cookie, entry] : revoked)
        detail::Revoke(entry);
    // The objects of clients still connected end here, on the apartment's thread.
    for (const auto& connection : state_->leftover) {
        ::shutdown(connection->socket.get(), SHUT_RDWR);
        connection->objects.clear();
    }
    state_->leftover.clear();
    const std::lock_guard lock(currentMutex);
    // Reset so that a new LocalServer can be made in this process; until this point a second
    // constructor still throws.
    currentServer.reset();
}

uint32_t LocalServer::ObjectCount() const {
    const std::lock_guard lock(state_->mutex);
    return state_->objects;
}

HRESULT CoRegisterClassObject(const Guid& clsid, std::shared_ptr<ClassFactory> factory,
                              uint32_t clsContext, uint32_t flags, uint32_t* cookie) {
    if (!IsComInitialized()) return CO_E_NOTINITIALIZED;
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    // Only local-server, multiple-use registrations are accepted; anything else gives
    // E_INVALIDARG.
    if (!factory || (clsContext & CLSCTX_LOCAL_SERVER) == 0 || flags != REGCLS_MULTIPLEUSE) {
        return E_INVALIDARG;
    }
    const auto state = CurrentServer();
    // Registering needs a LocalServer that is alive in this process.
    if (!state) return E_UNEXPECTED;
    try {
        {
            const std::lock_guard lock(state->mutex);
            if (state->stopping) return CO_E_SERVER_STOPPING;
            // A class already registered in this server is refused before the file system is
            // touched.
            for (const auto& [existing, entry] : state->classes) {
                if (entry.clsid == clsid) return CO_E_OBJISREG;
            }
        }
        detail::ClassEntry entry;
        entry.clsid = clsid;
        entry.factory = std::move(factory);
        entry.folder = detail::OpenAccountFolder();
        // Waits up to 2 seconds for the class's server lock file; not getting it means another
        // server holds the class, which is reported as CO_E_OBJISREG.
        entry.serverLock =
            detail::LockClassFile(entry.folder, clsid, ".server", Clock::now() + kServerLockWait);
        if (!entry.serverLock.valid()) return CO_E_OBJISREG;
        entry.listener = std::make_shared<UniqueFd>(detail::ListenForClass(entry.folder, clsid));
        {
            const std::lock_guard lock(state->mutex);
            // Checked again after the unlocked setup, since the lifetime thread or the destructor
            // may have stopped the server meanwhile; the half-made entry is then revoked.
            if (state->stopping || state->ended) {
                detail::Revoke(entry);
                return CO_E_SERVER_STOPPING;
            }
            *cookie = state->nextCookie++;
            state->classes.emplace(*cookie, std::move(entry));
        }
        // Wakes the socket thread so it starts polling the new listener.
        state->Wake();
        return S_OK;
    } catch (const SystemError& error) {
        // Access denied maps to E_ACCESSDENIED; other system errors go through HresultFromWin32.
        return error.code() == kErrorAccessDenied ? E_ACCESSDENIED : HresultFromWin32(error.code());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CoRevokeClassObject(uint32_t cookie) {
    const auto state = CurrentServer();
    if (!state) return CO_E_OBJNOTREG;
    detail::ClassEntry entry;
    {
        const std::lock_guard lock(state->mutex);
        const auto it = state->classes.find(cookie);
        if (it == state->classes.end()) return CO_E_OBJNOTREG;
        // Moved out under the lock and revoked outside it, in the same way as the lifetime thread
        // does.
        entry = std::move(it->second);
        state->classes.erase(it);
    }
    detail::Revoke(entry);
    state->Wake();
    return S_OK;
}

}  // namespace tarvos::platform::com
