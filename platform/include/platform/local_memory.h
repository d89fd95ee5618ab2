#pragma once
// Blocks that one library allocates and another frees (LocalAlloc/LocalFree): both come from the
// process's one C heap, so a block may cross library boundaries.

#include <cstddef>
#include <cstdlib>

namespace tarvos::platform {

// Zero-filled; never null for size 0 (a block of no bytes is still a block). Null when out of
// memory.
inline void* LocalAlloc(size_t size) {
    return std::calloc(size == 0 ? 1 : size, 1);
}

inline void LocalFree(void* block) {
    std::free(block);
}

}  // namespace tarvos::platform
