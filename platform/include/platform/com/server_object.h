#pragma once
// The server side of a class: its objects and the factory that makes them. Everything here runs
// on the server's apartment thread (apartment.h), one call at a time.
//
// Method numbers are the vtable slots of a dual interface: IUnknown's QueryInterface, AddRef and
// Release are 0 to 2 and are answered by the layer itself; IDispatch's are 3 to 6; an interface's
// own methods start at 7, in the order of its declaration.

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/value.h"

namespace tarvos::platform::com {

inline constexpr uint32_t kFirstOwnMethod = 7;

class ServerObject {
public:
    virtual ~ServerObject() = default;
    // Whether the object offers the interface; IUnknown is offered by every object without
    // asking.
    virtual bool Supports(const Guid& iid) const = 0;
    // One call of `method` on the interface `iid` (one the object supports). Outputs are the
    // method's out-parameters in their order; their types are the object's to keep. What the
    // method returns goes back to the caller, outputs included; an exception becomes
    // RPC_E_SERVERFAULT.
    virtual HRESULT Invoke(const Guid& iid, uint32_t method, std::span<const Value> inputs,
                           std::vector<Value>& outputs) = 0;
};

class ClassFactory {
public:
    virtual ~ClassFactory() = default;
    // A new object for an activation that asked for `iid` (the layer checks Supports).
    virtual HRESULT CreateInstance(const Guid& iid, std::shared_ptr<ServerObject>& object) = 0;
};

// A factory that makes each object with `make` (which may return null for E_OUTOFMEMORY).
std::shared_ptr<ClassFactory> MakeClassFactory(std::function<std::shared_ptr<ServerObject>()> make);

}  // namespace tarvos::platform::com
