#pragma once
// In-process COM objects: the IUnknown and IClassFactory interfaces a library's objects implement
// (vtables of pure virtual calls, reference counted), and ComPtr, the caller's owner of one
// interface pointer. An in-process server is a library exporting DllGetClassObject (see
// inproc_server.h); its objects are called directly, on the caller's thread.

#include <atomic>
#include <cstdint>
#include <type_traits>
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

// An object of one interface (and IUnknown): the reference count, QueryInterface for those two,
// and the end of the object with its last Release. Made with MakeObject.
template <typename Interface, const Guid& kIid>
class SingleInterfaceObject : public Interface {
public:
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid != IID_IUnknown && iid != kIid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    SingleInterfaceObject() = default;
    virtual ~SingleInterfaceObject() = default;

private:
    std::atomic<uint32_t> references_{1};
};

// A class object that lives as long as its library (a static): counting is not needed, and each
// CreateInstance makes a new object with `create` (no aggregation).
class StaticClassFactory final : public IClassFactory {
public:
    using Create = HRESULT (*)(const Guid& iid, void** object);
    explicit StaticClassFactory(Create create) : create_(create) {}

    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        return create_(iid, object);
    }
    HRESULT LockServer(bool lock) override {
        locks_ += lock ? 1 : -1;
        return S_OK;
    }
    // LockServer's count, for DllCanUnloadNow.
    int Locks() const { return locks_; }

private:
    Create create_;
    std::atomic<int> locks_{0};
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

    // An owner of a derived object as an owner of its interface.
    template <typename Derived>
    requires std::is_convertible_v<Derived*, Interface*> ComPtr(ComPtr<Derived> other)
    noexcept  // NOLINT: implicit, like the pointer conversion
        : pointer_(other.Detach()) {}

    // Gives up the reference without releasing it.
    Interface* Detach() { return std::exchange(pointer_, nullptr); }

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

// A new object, its first reference in the owner; it ends with its last Release.
template <typename Object, typename... Arguments>
ComPtr<Object> MakeObject(Arguments&&... arguments) {
    return ComPtr<Object>::Attach(new Object(std::forward<Arguments>(arguments)...));
}

}  // namespace tarvos::platform::com
