// An in-process server for com_inproc_test.cpp: one class whose objects count up.

#include "com_test_inproc.h"

namespace {

namespace com = tarvos::platform::com;
namespace t = tarvos::platform_tests::com_test;

// The count starts at 0, so the first Next returns 1.
class Counter final : public com::SingleInterfaceObject<t::ICounter, t::IID_ICounter> {
public:
    int32_t Next() override { return ++count_; }

private:
    int32_t count_ = 0;
};

com::HRESULT CreateCounter(const com::Guid& iid, void** object) {
    // Each call makes a new Counter and returns the requested interface of it.
    return com::MakeObject<Counter>()->QueryInterface(iid, object);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(
    const com::Guid& clsid, const com::Guid& iid, void** object) {
    // The static factory is built once, on the first call.
    static com::StaticClassFactory factory(&CreateCounter);
    // Other class ids are refused before the factory is used.
    if (clsid != t::kCounterClsid) return com::CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, object);
}
