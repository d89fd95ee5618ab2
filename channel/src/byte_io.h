#pragma once
// Little-endian 32-bit words at any offset of a byte buffer (the channel's formats are x86's).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tarvos::channel::detail {

inline uint32_t LoadU32(const std::byte* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline void StoreU32(std::byte* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

inline uint32_t LoadU32(std::span<const std::byte> bytes, size_t offset) {
    return LoadU32(bytes.data() + offset);
}

inline void StoreU32(std::span<std::byte> bytes, size_t offset, uint32_t value) {
    StoreU32(bytes.data() + offset, value);
}

}  // namespace tarvos::channel::detail
