/*
 * Keeps one process-wide record, guarded by a single mutex, of the caller's success and failure
 * callbacks and of the stamp each verification path sent last. The setters and getters copy values
 * in and out while holding the lock. CallSuccess and CallFailure take a copy of the callbacks and
 * invoke it only after the lock is released, so a callback can re-enter any of these functions.
 */
#include "verify_callbacks.h"

#include <mutex>

namespace tarvos::fplink {
namespace {

struct SharedVerifyState {
    std::mutex lock;
    VerifyCallbacks callbacks;
    std::string flatStamp;
    std::string deviceStamp;
};

// A function-local static is built on the first call, and that initialisation is thread-safe, so
// every caller shares one instance.
SharedVerifyState& Shared() {
    static SharedVerifyState state;
    return state;
}

}  // namespace

void SetVerifyCallbacks(VerifyCallbacks callbacks) {
    const std::lock_guard guard(Shared().lock);
    Shared().callbacks = callbacks;
}

VerifyCallbacks CurrentVerifyCallbacks() {
    const std::lock_guard guard(Shared().lock);
    return Shared().callbacks;
}

void RememberStamp(VerifyPath path, std::string stamp) {
    const std::lock_guard guard(Shared().lock);
    (path == VerifyPath::kFlat ? Shared().flatStamp : Shared().deviceStamp) = std::move(stamp);
}

std::string LastStamp(VerifyPath path) {
    const std::lock_guard guard(Shared().lock);
    return path == VerifyPath::kFlat ? Shared().flatStamp : Shared().deviceStamp;
}

// The callbacks run outside the lock: they may start the next verification.
void CallSuccess(const std::string& slot1, const std::string& slot2) {
    // A callback that was never set stays null, and the call is then skipped without any report.
    if (const auto callbacks = CurrentVerifyCallbacks(); callbacks.success != nullptr) {
        callbacks.success(slot1.c_str(), slot2.c_str());
    }
}

void CallFailure(int32_t code) {
    if (const auto callbacks = CurrentVerifyCallbacks(); callbacks.failure != nullptr) {
        callbacks.failure(code);
    }
}

}  // namespace tarvos::fplink
