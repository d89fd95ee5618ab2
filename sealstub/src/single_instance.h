#pragma once
// One running stub per session: the named mutex "SealStub", owned by the first instance and
// released when it ends.

#include <optional>
#include <utility>

#include "platform/kernel_objects.h"

namespace tarvos::sealstub {

class SingleInstance {
public:
    // Nullopt when another instance holds the mutex. Throws platform::SystemError when the mutex
    // cannot be made.
    static std::optional<SingleInstance> Claim();

    // A moved-from instance owns nothing and releases nothing.
    SingleInstance(SingleInstance&& other) noexcept
        : mutex_(std::exchange(other.mutex_, std::nullopt)) {}
    SingleInstance& operator=(SingleInstance&&) = delete;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

private:
    explicit SingleInstance(platform::Mutex mutex) : mutex_(std::move(mutex)) {}

    std::optional<platform::Mutex> mutex_;
};

}  // namespace tarvos::sealstub
