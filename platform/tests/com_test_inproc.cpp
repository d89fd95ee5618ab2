// An in-process server for com_inproc_test.cpp: one class whose objects count up.

#include "com_test_inproc.h"

#include <atomic>

namespace {

namespace com = tarvos::platform::com;
namespace t = tarvos::platform_tests::com_test;

class Counter final : public t::ICounter {
public:
    com::HRESULT QueryInterface(const com::Guid& iid, void** object) override {
        if (iid != com::IID_IUnknown && iid != t::IID_ICounter) {
            *object = nullptr;
            return com::E_NOINTERFACE;
        }
        *object = static_cast<t::ICounter*>(this);
        AddRef();
        return com::S_OK;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }
    int32_t Next() override { return ++count_; }

private:
    ~Counter() = default;
    std::atomic<uint32_t> references_{1};
    int32_t count_ = 0;
};

class Factory final : public com::IClassFactory {
public:
    com::HRESULT QueryInterface(const com::Guid& iid, void** object) override {
        if (iid != com::IID_IUnknown && iid != com::IID_IClassFactory) {
            *object = nullptr;
            return com::E_NOINTERFACE;
        }
        *object = static_cast<com::IClassFactory*>(this);
        return com::S_OK;
    }
    // The class object is static: it lives as long as the library.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    com::HRESULT CreateInstance(com::IUnknown* outer, const com::Guid& iid,
                                void** object) override {
        if (outer != nullptr) return com::CLASS_E_NOAGGREGATION;
        auto counter = com::ComPtr<Counter>::Attach(new Counter);
        return counter->QueryInterface(iid, object);
    }
    com::HRESULT LockServer(bool) override { return com::S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(
    const com::Guid& clsid, const com::Guid& iid, void** object) {
    static Factory factory;
    if (clsid != t::kCounterClsid) return com::CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}
