// The requests of a client, run on the server's apartment.

#include <sys/socket.h>

#include <cerrno>

#include "com_local_server_state.h"

namespace tarvos::platform::com::detail {
namespace {

using Entry = ServerConnection::Entry;

// Every object offers IID_IUnknown whatever its Supports says; each interface check below goes
// through here.
bool Offers(const ServerObject& object, const Guid& iid) {
    return iid == IID_IUnknown || object.Supports(iid);
}

HRESULT CreateInstance(LocalServer::State& state, ServerConnection& connection,
                       const wire::Message& request, uint64_t& objectId) {
    // A connection serves only the class it was opened for; a request for another class is refused
    // before any lock is taken.
    if (request.clsid != connection.clsid) return CLASS_E_CLASSNOTAVAILABLE;
    std::shared_ptr<ClassFactory> factory;
    {
        const std::lock_guard lock(state.mutex);
        // If several registrations match, the last one in the table's order wins.
        for (const auto& [cookie, entry] : state.classes) {
            if (entry.clsid == request.clsid) factory = entry.factory;
        }
        // Revoked meanwhile: the activation starts another server.
        if (state.stopping || !factory) return CO_E_SERVER_STOPPING;
        // Raised under the same lock that checked stopping, and held until the factory returns, so
        // the creation is counted while the factory runs outside the lock.
        ++state.creating;
    }
    std::shared_ptr<ServerObject> object;
    HRESULT hr = E_FAIL;
    try {
        hr = factory->CreateInstance(request.iid, object);
        // A factory that claims success but gives no object counts as out of memory, and an object
        // lacking the asked interface as E_NOINTERFACE.
        if (Succeeded(hr) && !object) hr = E_OUTOFMEMORY;
        if (Succeeded(hr) && !Offers(*object, request.iid)) hr = E_NOINTERFACE;
    } catch (const std::exception&) {
        hr = RPC_E_SERVERFAULT;
    }
    {
        const std::lock_guard lock(state.mutex);
        --state.creating;
        if (Succeeded(hr)) {
            ++state.objects;
        } else if (state.objects == 0 && state.creating == 0) {
            state.idleSince = Clock::now();
        }
    }
    // Notified after every change to the counts, success or not, and outside the lock.
    state.changed.notify_all();
    if (Failed(hr)) return hr;
    // The object was already counted in objects above, so ObjectsReleased undoes that count.
    if (connection.released) {
        // The client went while its factory ran a nested loop: nobody holds the object.
        object.reset();
        state.ObjectsReleased(1);
        return RPC_E_DISCONNECTED;
    }
    // Ids come from the connection's own counter, so an id is meaningful only on the connection
    // that issued it.
    objectId = connection.nextId++;
    connection.objects.emplace(objectId, Entry{std::move(object), 1});
    return S_OK;
}

// No new id is made: the same object id is returned and its single count raised, so each of the
// client's handles is released like any other.
HRESULT QueryInterface(ServerConnection& connection, const wire::Message& request,
                       uint64_t& objectId) {
    const auto it = connection.objects.find(request.objectId);
    if (it == connection.objects.end()) return RPC_E_DISCONNECTED;
    if (!Offers(*it->second.object, request.iid)) return E_NOINTERFACE;
    ++it->second.references;
    objectId = request.objectId;
    return S_OK;
}

// count receives the new reference count, which the reply carries back.
HRESULT AddRef(ServerConnection& connection, const wire::Message& request, uint32_t& count) {
    const auto it = connection.objects.find(request.objectId);
    if (it == connection.objects.end()) return RPC_E_DISCONNECTED;
    count = ++it->second.references;
    return S_OK;
}

void Release(LocalServer::State& state, ServerConnection& connection,
             const wire::Message& request) {
    const auto it = connection.objects.find(request.objectId);
    // An unknown id or a count still above zero ends here silently; kRelease gets no reply, so
    // there is nobody to tell.
    if (it == connection.objects.end() || --it->second.references > 0) return;
    // The object ends here, on the apartment, unless a call running below us still holds it.
    const std::shared_ptr<ServerObject> object = std::move(it->second.object);
    connection.objects.erase(it);
    // The server-wide object count drops by one for the erased entry.
    state.ObjectsReleased(1);
}

HRESULT Invoke(ServerConnection& connection, const wire::Message& request,
               std::vector<Value>& outputs) {
    const auto it = connection.objects.find(request.objectId);
    if (it == connection.objects.end()) return RPC_E_DISCONNECTED;
    // Held for the call: a nested loop inside it may run the client's release.
    const std::shared_ptr<ServerObject> object = it->second.object;
    // The id is looked up before the method number is checked, so an unknown id reports
    // RPC_E_DISCONNECTED even for a low method.
    if (request.method < 3) return E_INVALIDARG;
    try {
        if (!Offers(*object, request.iid)) return E_NOINTERFACE;
        // IID_IUnknown passes Offers but has no methods of its own to run here.
        if (request.iid == IID_IUnknown) return E_NOTIMPL;
        const HRESULT hr = object->Invoke(request.iid, request.method, request.values, outputs);
        return hr;
    } catch (const std::exception&) {
        // Outputs a throwing Invoke may have filled in part are dropped, so a fault reply carries
        // no values.
        outputs.clear();
        return RPC_E_SERVERFAULT;
    }
}

void SendReply(ServerConnection& connection, wire::Message& reply) {
    std::vector<uint8_t> frame;
    try {
        // A reply whose values cannot be encoded is sent with no values and RPC_E_INVALID_DATA
        // instead, so the client still gets an answer under its callId.
        frame = wire::Encode(reply);
    } catch (const wire::MalformedFrame&) {
        reply.values.clear();
        reply.result = RPC_E_INVALID_DATA;
        frame = wire::Encode(reply);
    }
    // The whole frame is sent under the lock, so frames from different threads do not interleave
    // on the socket.
    const std::lock_guard lock(connection.sendMutex);
    const uint8_t* data = frame.data();
    size_t size = frame.size();
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(connection.socket.get(), data, size, MSG_NOSIGNAL);
        // An interrupted send is retried; a partial send advances past the bytes that went out.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The client is gone or reads nothing any more: the socket thread ends the connection.
            ::shutdown(connection.socket.get(), SHUT_RDWR);
            return;
        }
        data += n;
        size -= size_t(n);
    }
}

}  // namespace

// Every request except kRelease and a stray kReply is answered with a kReply carrying the same
// callId, even when its result is a failure.
void Serve(LocalServer::State& state, ServerConnection& connection, wire::Message& request) {
    wire::Message reply;
    reply.kind = wire::Kind::kReply;
    reply.callId = request.callId;
    switch (request.kind) {
        case wire::Kind::kCreateInstance:
            reply.result = CreateInstance(state, connection, request, reply.objectId);
            break;
        case wire::Kind::kQueryInterface:
            reply.result = QueryInterface(connection, request, reply.objectId);
            break;
        case wire::Kind::kAddRef:
            reply.result = AddRef(connection, request, reply.count);
            break;
        case wire::Kind::kRelease:
            Release(state, connection, request);
            return;
        case wire::Kind::kInvoke:
            reply.result = Invoke(connection, request, reply.values);
            break;
        case wire::Kind::kReply:
            return;
    }
    SendReply(connection, reply);
}

void ReleaseConnection(LocalServer::State& state, ServerConnection& connection) {
    // Set first, so a CreateInstance still running in a nested loop drops its new object instead
    // of adding it to the table.
    connection.released = true;
    // Every entry goes at once, whatever its reference count; clear leaves the connection's table
    // empty after the move, and the objects end when held leaves scope.
    const auto held = std::move(connection.objects);
    connection.objects.clear();
    if (!held.empty()) state.ObjectsReleased(uint32_t(held.size()));
}

}  // namespace tarvos::platform::com::detail
