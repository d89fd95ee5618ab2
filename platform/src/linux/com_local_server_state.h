#pragma once
// What a local server's threads share. The socket thread accepts connections and reads frames;
// each request becomes a task on the apartment, which alone touches the objects a connection
// holds. The lifetime thread ends the server once no object has been held for the linger time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "com_wire.h"
#include "platform/com/local_server.h"
#include "platform/readiness.h"
#include "platform/unique_fd.h"

namespace tarvos::platform::com::detail {

using Clock = std::chrono::steady_clock;

// A connection stops being read while this many of its requests wait for the apartment.
inline constexpr uint32_t kMaxQueuedRequests = 64;

struct ServerConnection {
    ServerConnection(UniqueFd s, const Guid& c) : socket(std::move(s)), clsid(c) {}

    UniqueFd socket;
    const Guid clsid;  // the class whose socket the client reached
    std::mutex sendMutex;
    std::atomic<uint32_t> queued{0};
    // The socket thread's alone: bytes of a frame not yet complete.
    std::vector<uint8_t> received;
    // The apartment's alone: the objects the client holds and its references to each.
    struct Entry {
        std::shared_ptr<ServerObject> object;
        uint32_t references = 0;
    };
    std::unordered_map<uint64_t, Entry> objects;
    uint64_t nextId = 1;
    bool released = false;  // the client is gone and what it held was released
};

struct ClassEntry {
    Guid clsid;
    std::shared_ptr<ClassFactory> factory;
    // Shared with the socket thread, which may be polling it while the class is revoked.
    std::shared_ptr<UniqueFd> listener;
    UniqueFd serverLock;
    UniqueFd folder;
};

}  // namespace tarvos::platform::com::detail

namespace tarvos::platform::com {

struct LocalServer::State {
    State(Apartment& a, std::function<void()> q, LocalServerOptions o)
        : apartment(a), quit(std::move(q)), options(o) {}

    Apartment& apartment;
    const std::function<void()> quit;
    const LocalServerOptions options;
    std::optional<WakeSignal> wake;  // wakes the socket thread

    std::mutex mutex;
    std::condition_variable changed;
    std::map<uint32_t, detail::ClassEntry> classes;  // by cookie
    uint32_t nextCookie = 1;
    uint32_t objects = 0;   // objects clients hold
    uint32_t creating = 0;  // activations inside a class factory now
    detail::Clock::time_point idleSince = detail::Clock::now();
    bool stopping = false;           // the lifetime thread revoked everything: the server ends
    std::atomic<bool> ended{false};  // the LocalServer is gone
    // Connections the socket thread had when it ended, released by the LocalServer's thread.
    std::vector<std::shared_ptr<detail::ServerConnection>> leftover;

    std::thread socketThread;
    std::thread lifetimeThread;

    void Wake() const;
    // An object was made (under mutex: see Serve) or `count` objects were released.
    void ObjectsReleased(uint32_t count);
};

namespace detail {

// Runs one request of a connection on the apartment and sends its reply.
void Serve(LocalServer::State& state, ServerConnection& connection, wire::Message& request);
// The client is gone: releases everything it held (on the apartment).
void ReleaseConnection(LocalServer::State& state, ServerConnection& connection);
// Unlinks the class's socket, then lets the class's server lock go.
void Revoke(ClassEntry& entry);

}  // namespace detail
}  // namespace tarvos::platform::com
