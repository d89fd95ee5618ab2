#include "single_instance.h"

#include "platform/win_error.h"

namespace tarvos::sealstub {

std::optional<SingleInstance> SingleInstance::Claim() {
    platform::Mutex mutex = platform::Mutex::Create(u"SealStub", true);
    if (mutex.AlreadyExisted()) return std::nullopt;
    return SingleInstance(std::move(mutex));
}

SingleInstance::~SingleInstance() {
    if (!mutex_) return;
    try {
        mutex_->Release();
    } catch (const platform::SystemError&) {
        // Ended on another thread than it was made on: closing the handle abandons it instead.
    }
}

}  // namespace tarvos::sealstub
