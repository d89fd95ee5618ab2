/*
 * A per-thread last error code starting at 0; each thread sees only what it set.
 */
#include "platform/last_error.h"

namespace tarvos::platform {
namespace {
thread_local uint32_t lastError = 0;
}  // namespace

uint32_t LastError() {
    return lastError;
}
void SetLastError(uint32_t code) {
    lastError = code;
}

}  // namespace tarvos::platform
