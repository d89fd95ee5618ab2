/*
 * Implements the client side of a local server connection. The constructor starts a reader thread
 * that decodes reply frames, stores each one in waiting_ under its call number and wakes every
 * waiter. Call registers a number, sends under sendMutex_, then waits on mutex_ until its slot
 * fills, the connection breaks or the deadline passes, pumping the thread's messages after each 20
 * ms slice that brings no news. Break sets broken_ and shuts the socket down, which also ends the
 * reader's blocking receive.
 */
#include "com_client_connection.h"

#include <sys/socket.h>

#include <cerrno>

#include "platform/message_pump.h"
#include "platform/socket_io.h"

namespace tarvos::platform::com::detail {
namespace {

// How long a waiting call sleeps between two turns of the thread's message pump.
constexpr auto kPumpSlice = std::chrono::milliseconds(20);

}  // namespace

ClientConnection::ClientConnection(UniqueFd socket) : socket_(std::move(socket)) {
    // Started in the body, so every other member already exists before the reader touches them.
    reader_ = std::thread([this] { ReadReplies(); });
}

ClientConnection::~ClientConnection() {
    ::shutdown(socket_.get(), SHUT_RDWR);
    // Shutting both directions first makes the reader's pending receive fail, so this join
    // returns; the reader's own Break call still runs on a live object.
    reader_.join();
}

void ClientConnection::Break() {
    {
        const std::lock_guard lock(mutex_);
        broken_ = true;
    }
    ::shutdown(socket_.get(), SHUT_RDWR);
    // Wakes every waiting Call so each sees broken_ and returns RPC_S_SERVER_UNAVAILABLE instead
    // of sleeping out its slice.
    replied_.notify_all();
}

void ClientConnection::ReadReplies() {
    std::vector<uint8_t> body;
    for (;;) {
        uint8_t header[4];
        // Each frame is a 4-byte header giving the body length, then the body; a failed receive
        // means the socket closed or was shut down.
        if (!ReceiveAll(socket_.get(), header, sizeof header)) break;
        try {
            body.resize(wire::BodyLength(header));
            if (!ReceiveAll(socket_.get(), body.data(), body.size())) break;
            wire::Message reply = wire::Decode(body);
            // Any frame from the server that is not a reply breaks the connection rather than
            // being skipped.
            if (reply.kind != wire::Kind::kReply) break;
            const std::lock_guard lock(mutex_);
            // A reply nobody waits for any more (its call gave up) is dropped.
            if (const auto it = waiting_.find(reply.callId); it != waiting_.end()) {
                it->second = std::move(reply);
            }
        } catch (const wire::MalformedFrame&) {
            break;
        }
        // Notified outside the lock; each waiter rechecks its own slot, so a reply for another
        // call only costs it a wakeup.
        replied_.notify_all();
    }
    // Every way out of the loop marks the connection broken, so later calls to Call and Post
    // return at once.
    Break();
}

bool ClientConnection::Send(const wire::Message& message) {
    const std::vector<uint8_t> frame = wire::Encode(message);
    // sendMutex_ keeps frames from different threads from interleaving on the socket; encoding
    // happens before it is taken.
    const std::lock_guard lock(sendMutex_);
    return SendAll(socket_.get(), frame.data(), frame.size());
}

HRESULT ClientConnection::Call(wire::Message request, wire::Message& reply,
                               std::optional<std::chrono::steady_clock::time_point> deadline) {
    {
        const std::lock_guard lock(mutex_);
        if (broken_) return RPC_S_SERVER_UNAVAILABLE;
        // Numbers wrap from 2^32 - 1 to 1, skipping 0. The slot is registered before sending so
        // the reader does not drop a fast reply.
        request.callId = nextCall_++;
        if (nextCall_ == 0) nextCall_ = 1;
        waiting_.emplace(request.callId, std::nullopt);
    }
    const uint32_t callId = request.callId;
    bool sent = false;
    try {
        sent = Send(request);
    } catch (const wire::MalformedFrame&) {
        const std::lock_guard lock(mutex_);
        waiting_.erase(callId);
        return RPC_E_INVALID_DATA;
    }
    // A failed send breaks the connection; the loop below then returns RPC_S_SERVER_UNAVAILABLE
    // unless a reply is already there.
    if (!sent) Break();
    std::unique_lock lock(mutex_);
    for (;;) {
        // The slot stays until this call erases it, because the reader only fills slots and never
        // removes them.
        auto& slot = waiting_.at(callId);
        if (slot) {
            reply = std::move(*slot);
            waiting_.erase(callId);
            return S_OK;
        }
        if (broken_) {
            waiting_.erase(callId);
            return RPC_S_SERVER_UNAVAILABLE;
        }
        const auto now = std::chrono::steady_clock::now();
        if (deadline && now >= *deadline) {
            waiting_.erase(callId);
            return CO_E_SERVER_EXEC_FAILURE;
        }
        // Waits at most one 20 ms slice, cut short by the deadline: with 5 ms left it waits 5 ms
        // and returns CO_E_SERVER_EXEC_FAILURE on the next turn.
        auto until = now + kPumpSlice;
        if (deadline && *deadline < until) until = *deadline;
        if (!replied_.wait_until(lock, until, [&] { return waiting_.at(callId) || broken_; })) {
            // A user interface on this thread stays alive while its call waits.
            lock.unlock();
            // The mutex is released while pumping so the reader can still store replies; a reply
            // stored meanwhile is found at the top of the loop.
            PumpMessages();
            lock.lock();
        }
    }
}

void ClientConnection::Post(const wire::Message& message) {
    {
        const std::lock_guard lock(mutex_);
        // A message posted on a broken connection is dropped without a report, and so is one that
        // cannot be encoded.
        if (broken_) return;
    }
    try {
        if (!Send(message)) Break();
    } catch (const wire::MalformedFrame&) {
    }
}

}  // namespace tarvos::platform::com::detail
