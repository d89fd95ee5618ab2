/*
 * Zeroes a buffer with SecureZeroMemory; null or zero size does nothing.
 */
#include "platform/secret.h"

#include <windows.h>

namespace tarvos::platform {

void WipeMemory(void* data, size_t size) noexcept {
    if (data != nullptr && size > 0) ::SecureZeroMemory(data, size);
}

}  // namespace tarvos::platform
