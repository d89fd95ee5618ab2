#pragma once
// A client's connection to a local server: requests go out from any thread, one reader thread
// takes the replies in and hands each to the call that waits for it (calls are told apart by
// their number), so several threads may wait on one connection at once.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "com_wire.h"
#include "platform/unique_fd.h"

namespace tarvos::platform::com::detail {

class ClientConnection {
public:
    explicit ClientConnection(UniqueFd socket);
    // Ends the connection: the server releases everything this connection holds.
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // Sends the request and waits for its reply (until the deadline when one is given): S_OK with
    // the reply, RPC_S_SERVER_UNAVAILABLE when the connection broke, RPC_E_INVALID_DATA for a
    // request that cannot be framed, and CO_E_SERVER_EXEC_FAILURE after the deadline.
    HRESULT Call(wire::Message request, wire::Message& reply,
                 std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Sends a message that has no reply.
    void Post(const wire::Message& message);

private:
    bool Send(const wire::Message& message);
    void ReadReplies();
    void Break();

    UniqueFd socket_;
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::condition_variable replied_;
    uint32_t nextCall_ = 1;
    std::map<uint32_t, std::optional<wire::Message>> waiting_;
    bool broken_ = false;
    std::thread reader_;
};

}  // namespace tarvos::platform::com::detail
