#pragma once
// The keys a header derives from an auth key, and the data key's wrapping under them.
//
// One PBKDF2-HMAC-SHA-256 pass stretches the auth key over the salt; HKDF-SHA-256 expands the
// result into the key-encryption key and the key check. Both hang off the single slow step, so the
// key check gives a guesser no shortcut around it.

#include <array>
#include <cstdint>
#include <span>

#include "vdisk_header/coffer_header.h"

namespace tarvos::vdisk {

struct HeaderKeys {
    std::array<uint8_t, 32> wrappingKey{};
    std::array<uint8_t, 32> keyCheck{};
    HeaderKeys() = default;
    HeaderKeys(const HeaderKeys&) = delete;
    HeaderKeys& operator=(const HeaderKeys&) = delete;
    ~HeaderKeys();
};

// Throws std::runtime_error when OpenSSL fails.
void DeriveHeaderKeys(AuthKey authKey, std::span<const uint8_t> salt, uint32_t iterations,
                      HeaderKeys& keys);

// AES-256-GCM of the data key under the wrapping key.
void WrapDataKey(const HeaderKeys& keys, std::span<const uint8_t> associatedData,
                 std::span<const uint8_t> nonce, const DataKey& dataKey,
                 std::span<uint8_t, kDataKeySize> wrapped, std::span<uint8_t> tag);

// False when the tag does not match.
bool UnwrapDataKey(const HeaderKeys& keys, std::span<const uint8_t> associatedData,
                   std::span<const uint8_t> nonce, std::span<const uint8_t, kDataKeySize> wrapped,
                   std::span<const uint8_t> tag, DataKey& dataKey);

}  // namespace tarvos::vdisk
