#pragma once
// Texts sealed to an account: "TKV1:" followed by Base64 of nonce (12) | ciphertext | tag (16),
// AES-256-GCM under the account's sealing key with the tag text as associated data. Only the
// account whose store holds the key can unseal, and any change to the text is detected.

#include <span>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace tarvos::vault {

using platform::SecretBytes;

inline constexpr size_t kSealingKeySize = 32;
// Larger texts are refused (RIZU_E_INVALID_ARGUMENT) rather than grown into huge buffers.
inline constexpr size_t kMaxSealedInput = size_t(1) << 26;

// Throws VaultError(RIZU_E_CRYPTO) when the cipher fails.
std::string SealText(std::span<const uint8_t> text, std::span<const uint8_t> sealingKey);

// Throws VaultError(RIZU_E_SEALED_TEXT) for text that is not sealed under the key or was changed.
SecretBytes UnsealText(std::string_view sealed, std::span<const uint8_t> sealingKey);

}  // namespace tarvos::vault
