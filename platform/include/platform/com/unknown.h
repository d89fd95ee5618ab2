#pragma once
// In-process COM objects: the IUnknown and IClassFactory interfaces a library's objects implement
// (vtables of pure virtual calls, reference counted), and ComPtr, the caller's owner of one
// interface pointer. An in-process server is a library exporting DllGetClassObject (see
// inproc_server.h); its objects are called directly, on the caller's thread.

#include <cstdint>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace tarvos::platform::com {

struct IUnknown {
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Owns one reference to an interface; Release()s it when it goes.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
        if (pointer_ != nullptr) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }

    // Takes over a reference the caller already holds (an out-parameter's).
    static ComPtr Attach(Interface* pointer) {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For an out-parameter: releases what it held and hands out its slot.
    void** put() {
        Reset();
        return reinterpret_cast<void**>(&pointer_);
    }
    void Reset() {
        if (Interface* old = std::exchange(pointer_, nullptr)) old->Release();
    }

    // QueryInterface into another owner; E_NOINTERFACE and an empty owner when not supported.
    template <typename Other>
    HRESULT As(const Guid& iid, ComPtr<Other>& out) const {
        if (pointer_ == nullptr) return E_POINTER;
        return pointer_->QueryInterface(iid, out.put());
    }

private:
    Interface* pointer_ = nullptr;
};

}  // namespace tarvos::platform::com
