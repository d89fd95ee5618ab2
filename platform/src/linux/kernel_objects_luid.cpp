/*
 * Draws 64 random bits from OpenSSL and sets the top bit, so an id is never zero; a failed draw
 * throws instead of returning a weak id.
 */
#include <openssl/rand.h>

#include <cstring>

#include "platform/kernel_objects.h"
#include "platform/win_error.h"

namespace tarvos::platform {

uint64_t AllocateLocallyUniqueId() {
    unsigned char random[sizeof(uint64_t)] = {};
    if (::RAND_bytes(random, int(sizeof(random))) != 1) {
        throw SystemError(kErrorNotEnoughMemory, "no random bytes for a locally unique id");
    }
    uint64_t id = 0;
    std::memcpy(&id, random, sizeof(id));
    return id | (uint64_t(1) << 63);
}

}  // namespace tarvos::platform
