#pragma once
// The image checksum of a PE file as the loader's documentation describes it, summed the plain
// way, to check what the payload join and the template stamping write: every 16-bit word but the
// checksum field's two (an odd last byte as a word of its own), carries folded at the end, plus the
// file size.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvos::testing {

inline uint32_t ReferencePeChecksum(std::span<const std::byte> image, uint64_t field) {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < image.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        sum += std::to_integer<uint32_t>(image[i]) +
               (i + 1 < image.size() ? std::to_integer<uint32_t>(image[i + 1]) << 8 : 0);
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + image.size());
}

}  // namespace tarvos::testing
