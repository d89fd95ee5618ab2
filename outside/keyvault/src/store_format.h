#pragma once
// The key-store file's contents (little-endian):
//     0    8   magic "TKVSTORE"
//     8    4   format version (1)
//     12   4   entry count
//     16       entries: index (4), length (4), key bytes
//     end-32   SHA-256 of everything before it
// The checksum detects damage; it is no defence against a writer, which the file's owner and mode
// keep out.

#include <cstdint>
#include <map>
#include <span>

#include "platform/secret.h"

namespace tarvos::vault {

using platform::SecretBytes;

inline constexpr uint32_t kStoreVersion = 1;
inline constexpr size_t kMaxStoreEntries = 256;
inline constexpr size_t kMaxKeyLength = 4096;
inline constexpr size_t kMaxStoreSize = 16 + kMaxStoreEntries * (8 + kMaxKeyLength) + 32;

using StoreEntries = std::map<uint32_t, SecretBytes>;

SecretBytes EncodeStore(const StoreEntries& entries);

// Throws VaultError: RIZU_E_STORE_DAMAGED (bad magic, checksum or structure, truncated),
// RIZU_E_STORE_VERSION (a newer format).
StoreEntries DecodeStore(std::span<const uint8_t> content);

}  // namespace tarvos::vault
