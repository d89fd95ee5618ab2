#include "error.h"

#include "hostenv/status.h"
#include "platform/win_error.h"

namespace tarvos::hostenv {
namespace {

// The suite reads the stored error right after a failing call on the same thread, so each thread
// keeps its own: a failure on another thread can never overwrite the one a caller is about to read.
// A thread starts with 0, which is the reset the suite expects when a thread attaches.
thread_local uint32_t lastSystemError = 0;

}  // namespace

uint32_t LastSystemError() {
    return lastSystemError;
}

void SetLastSystemError(uint32_t code) {
    lastSystemError = code;
}

int32_t StatusFromSystemError(uint32_t code) {
    SetLastSystemError(code);
    switch (code) {
        case platform::kErrorSuccess:
            return HT_OK;
        case platform::kErrorFileNotFound:
        case platform::kErrorPathNotFound:
            return HT_E_NOT_FOUND;
        case platform::kErrorAccessDenied:
        case platform::kErrorInvalidAccess:
            return HT_E_ACCESS;
        case platform::kErrorNotEnoughMemory:
            return HT_E_BUFFER;
        default:
            return HT_E_GENERAL;
    }
}

void FailSystem(uint32_t code) {
    const int32_t status = StatusFromSystemError(code);
    Fail(status == HT_OK ? HT_E_GENERAL : status);
}

}  // namespace tarvos::hostenv
