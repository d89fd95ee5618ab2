#pragma once
// The keys of one key-store file. Changes are read-modify-write cycles under the process's lock
// and the folder's lock, so that concurrent threads and processes of the account never lose each
// other's keys and a key made on first use is made once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/secret.h"

namespace tarvos::vault {

using platform::SecretBytes;

// The per-account key that seals texts; beyond the indexes RIZU_GetKeyFromKeyStore accepts.
inline constexpr uint32_t kSealingKeyIndex = 0x80000001u;

class VaultStore {
public:
    explicit VaultStore(std::filesystem::path file) : file_(std::move(file)) {}

    // The store of the folder given to RIZU_InitKeyStore.
    static VaultStore OfRememberedFolder();

    // Every function throws VaultError when the store is refused or cannot be read or written.
    std::optional<SecretBytes> Find(uint32_t index) const;
    // The key of the index, made of `length` random bytes and stored when there is none.
    SecretBytes FindOrCreate(uint32_t index, size_t length);
    void Put(uint32_t index, std::span<const uint8_t> key);
    void Remove(uint32_t index);

private:
    const std::filesystem::path file_;
};

}  // namespace tarvos::vault
