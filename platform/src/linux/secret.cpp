/*
 * Zeroes memory with explicit_bzero; a null pointer or zero size does nothing.
 */
#include "platform/secret.h"

#include <string.h>

namespace tarvos::platform {

void WipeMemory(void* data, size_t size) noexcept {
    if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

}  // namespace tarvos::platform
