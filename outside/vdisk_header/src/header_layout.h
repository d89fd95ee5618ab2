#pragma once
// Offsets of the Coffer header's fields (see coffer_header.h) and little-endian field access.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvos::vdisk::layout {

inline constexpr size_t kImageSize = 0;
inline constexpr size_t kMagic = 8;
inline constexpr size_t kVersion = 16;
inline constexpr size_t kHeaderSize = 20;
inline constexpr size_t kDataCipher = 24;
inline constexpr size_t kKeyDerivation = 28;
inline constexpr size_t kIterations = 32;
inline constexpr size_t kSalt = 40;
inline constexpr size_t kLabel = 56;
inline constexpr size_t kKeyCheck = 312;
inline constexpr size_t kNonce = 344;
inline constexpr size_t kWrappedKey = 356;
inline constexpr size_t kTag = 420;
inline constexpr size_t kReserved = 436;
inline constexpr size_t kChecksum = 4064;

inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kKeyCheckSize = 32;
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kChecksumSize = 32;
// The GCM tag covers every field before the nonce.
inline constexpr size_t kAuthenticatedSize = kNonce;

inline constexpr char kMagicText[8] = {'T', 'V', 'C', 'O', 'F', 'F', 'E', 'R'};
inline constexpr uint32_t kCipherAes256Xts = 1;
inline constexpr uint32_t kDerivationPbkdf2Hkdf = 1;
inline constexpr uint32_t kDefaultIterations = 200000;
// A header asking for fewer rounds is not one of ours. Nothing here writes more than the default
// (a new header and a re-keyed one alike), and every round is paid by whoever opens the image,
// the system account serving another account's image among them: more is refused as damaged.
inline constexpr uint32_t kMinIterations = 100000;
inline constexpr uint32_t kMaxIterations = kDefaultIterations;

inline uint32_t Load32(std::span<const uint8_t> bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(bytes[offset + i]) << (8 * i);
    return value;
}

inline uint64_t Load64(std::span<const uint8_t> bytes, size_t offset) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
        value |= uint64_t(bytes[offset + i]) << (8 * i);
    return value;
}

inline void Store32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

inline void Store64(std::span<uint8_t> bytes, size_t offset, uint64_t value) {
    for (size_t i = 0; i < 8; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

}  // namespace tarvos::vdisk::layout
