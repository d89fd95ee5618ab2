#pragma once
// The client side of an object in a local server: a handle to one interface of it that holds one
// reference on the server. Moving the handle moves the reference; Clone takes another one
// (AddRef), Release or the handle's end gives it back. The server releases every reference of a
// client whose connection ends, so a client that dies leaves no objects behind.
//
// Calls block until the server answers (a call may show a dialog for as long as the user takes);
// while a call waits, the calling thread's message pump (message_pump.h) runs every few
// milliseconds. Several threads may call through handles of one connection at once.
//
// Failures of the transport: RPC_S_SERVER_UNAVAILABLE when the server's connection broke (the
// server ended or was killed, also during a call), RPC_E_DISCONNECTED when the server no longer
// knows the object, E_POINTER for an empty handle.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/value.h"

namespace tarvos::platform::com {

namespace detail {
class ClientConnection;
}

class RemoteObject {
public:
    RemoteObject() = default;
    ~RemoteObject();
    RemoteObject(RemoteObject&& other) noexcept;
    RemoteObject& operator=(RemoteObject&& other) noexcept;
    RemoteObject(const RemoteObject&) = delete;
    RemoteObject& operator=(const RemoteObject&) = delete;

    bool IsValid() const { return connection_ != nullptr; }
    explicit operator bool() const { return IsValid(); }
    // The interface this handle calls.
    const Guid& iid() const { return iid_; }

    // Calls method `method` (kFirstOwnMethod and up for the interface's own methods, 3 to 6 for
    // IDispatch's) with the inputs; outputs receive the out-parameters (cleared first). Methods 0
    // to 2 are IUnknown's, reached through QueryInterface, Clone and Release: E_INVALIDARG.
    HRESULT Invoke(uint32_t method, const std::vector<Value>& inputs,
                   std::vector<Value>& outputs) const;
    // A handle to another interface of the same object; E_NOINTERFACE when it has none.
    HRESULT QueryInterface(const Guid& iid, RemoteObject& out) const;
    // A second handle to this interface with a reference of its own.
    HRESULT Clone(RemoteObject& out) const;
    // Gives the reference back now; the handle is empty afterwards.
    void Release();

    // Built by activation and QueryInterface.
    RemoteObject(std::shared_ptr<detail::ClientConnection> connection, uint64_t objectId,
                 const Guid& iid);

private:
    std::shared_ptr<detail::ClientConnection> connection_;
    uint64_t objectId_ = 0;
    Guid iid_;
};

}  // namespace tarvos::platform::com
