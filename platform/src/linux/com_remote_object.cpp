/*
 * RemoteObject is a client-side handle to one reference on an object held by a local server. It
 * pairs a shared connection with the server's object id and the interface id the handle was
 * obtained for. Invoke, QueryInterface and Clone each build a wire message, send it with the
 * connection's Call and wait for the reply. Release only posts a kRelease and drops the
 * connection. Each live handle stands for one server-side reference: Clone asks for another with
 * kAddRef, QueryInterface gets one the server has already counted, and moves hand the reference
 * over without any message.
 */
#include "com_client_connection.h"
#include "platform/com/remote_object.h"
#include "platform/com/server_object.h"

namespace tarvos::platform::com {

RemoteObject::RemoteObject(std::shared_ptr<detail::ClientConnection> connection, uint64_t objectId,
                           const Guid& iid)
    : connection_(std::move(connection)), objectId_(objectId), iid_(iid) {}

// Destruction gives the handle's server reference back; a moved-from or already released handle
// has no connection and sends nothing.
RemoteObject::~RemoteObject() {
    Release();
}

// The source's connection is moved out, leaving it null, so its destructor posts no kRelease for
// the reference this handle now holds.
RemoteObject::RemoteObject(RemoteObject&& other) noexcept
    : connection_(std::move(other.connection_)),
      objectId_(std::exchange(other.objectId_, 0)),
      iid_(other.iid_) {}

RemoteObject& RemoteObject::operator=(RemoteObject&& other) noexcept {
    if (this != &other) {
        // The reference this handle held is posted back before it takes over the other's; the
        // self-check keeps a self-move from releasing the very reference it would keep.
        Release();
        connection_ = std::move(other.connection_);
        objectId_ = std::exchange(other.objectId_, 0);
        iid_ = other.iid_;
    }
    return *this;
}

HRESULT RemoteObject::Invoke(uint32_t method, const std::vector<Value>& inputs,
                             std::vector<Value>& outputs) const {
    // outputs is emptied first, so a caller sees no stale values after any early return.
    outputs.clear();
    if (!connection_) return E_POINTER;
    // Method numbers below 3 are refused here, before anything goes on the wire; the server
    // refuses them as well.
    if (method < 3) return E_INVALIDARG;
    try {
        wire::Message request;
        request.kind = wire::Kind::kInvoke;
        request.objectId = objectId_;
        request.iid = iid_;
        request.method = method;
        request.values = inputs;
        wire::Message reply;
        // A transport failure from Call is returned as is; otherwise the server's own result and
        // outputs come back, even when that result is a failure code.
        if (const HRESULT hr = connection_->Call(std::move(request), reply); Failed(hr)) return hr;
        outputs = std::move(reply.values);
        return reply.result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT RemoteObject::QueryInterface(const Guid& iid, RemoteObject& out) const {
    // out is released first, so on any failure it is left empty rather than holding its old
    // reference.
    out.Release();
    if (!connection_) return E_POINTER;
    wire::Message request;
    request.kind = wire::Kind::kQueryInterface;
    request.objectId = objectId_;
    request.iid = iid;
    wire::Message reply;
    if (const HRESULT hr = connection_->Call(std::move(request), reply); Failed(hr)) return hr;
    if (Failed(reply.result)) return reply.result;
    // The server answers with the same object id and has already raised its count, so the new
    // handle takes that reference over without an AddRef.
    out = RemoteObject(connection_, reply.objectId, iid);
    return S_OK;
}

HRESULT RemoteObject::Clone(RemoteObject& out) const {
    // When out is this handle it is not released up front, so the AddRef still goes out on a live
    // connection; the assignment below then posts the old reference back and keeps the new one.
    if (&out != this) out.Release();
    if (!connection_) return E_POINTER;
    wire::Message request;
    request.kind = wire::Kind::kAddRef;
    request.objectId = objectId_;
    wire::Message reply;
    if (const HRESULT hr = connection_->Call(std::move(request), reply); Failed(hr)) return hr;
    if (Failed(reply.result)) return reply.result;
    out = RemoteObject(connection_, objectId_, iid_);
    return S_OK;
}

void RemoteObject::Release() {
    if (!connection_) return;
    wire::Message message;
    message.kind = wire::Kind::kRelease;
    message.objectId = objectId_;
    // Post does not wait, since the server sends no reply to kRelease; the reset then makes a
    // second Release a no-op.
    connection_->Post(message);
    connection_.reset();
    objectId_ = 0;
}

}  // namespace tarvos::platform::com
