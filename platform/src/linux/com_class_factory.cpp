/*
 * Wraps a function as a class factory: each CreateInstance calls it once, ignores the requested
 * interface, and reports an empty result as E_OUTOFMEMORY.
 */
#include "platform/com/server_object.h"

namespace tarvos::platform::com {
namespace {

class FunctionClassFactory final : public ClassFactory {
public:
    explicit FunctionClassFactory(std::function<std::shared_ptr<ServerObject>()> make)
        : make_(std::move(make)) {}

    HRESULT CreateInstance(const Guid& /*iid*/, std::shared_ptr<ServerObject>& object) override {
        object = make_();
        return object ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::function<std::shared_ptr<ServerObject>()> make_;
};

}  // namespace

std::shared_ptr<ClassFactory> MakeClassFactory(
    std::function<std::shared_ptr<ServerObject>()> make) {
    return std::make_shared<FunctionClassFactory>(std::move(make));
}

}  // namespace tarvos::platform::com
