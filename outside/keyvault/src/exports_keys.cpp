// Exports: the key-store folder, keys, memory and the master password check.

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "export_boundary.h"
#include "keyvault/keyvault.h"
#include "password_key.h"
#include "platform/text.h"
#include "store_location.h"
#include "vault_store.h"

using namespace tarvos::vault;

namespace {

// Length of the personal file key that FindOrCreate makes when index 0 is first asked for.
constexpr size_t kPersonalFileKeySize = 32;

// Index 0 is made on demand; every other non-negative index must already be in the store, or
// RIZU_E_KEY_NOT_FOUND is thrown.
SecretBytes KeyOfIndex(int32_t index) {
    if (index < 0) Fail(RIZU_E_INVALID_ARGUMENT);
    VaultStore store = VaultStore::OfRememberedFolder();
    if (index == RIZU_KEY_PERSONAL_FILE) {
        return store.FindOrCreate(RIZU_KEY_PERSONAL_FILE, kPersonalFileKeySize);
    }
    std::optional<SecretBytes> key = store.Find(uint32_t(index));
    if (!key) Fail(RIZU_E_KEY_NOT_FOUND);
    return std::move(*key);
}

}  // namespace

RIZU_API int32_t RIZU_InitKeyStore(const char16_t* folder) {
    return int32_t(Guard([&] {
        if (folder == nullptr) Fail(RIZU_E_INVALID_ARGUMENT);
        RememberStoreFolder(std::u16string_view(folder, tarvos::platform::WideLength(folder)));
    }));
}

RIZU_API uint8_t* RIZU_GetKeyFromKeyStore(int32_t index, uint32_t* keyLength, uint32_t* error) {
    // Both outputs are reset before anything can fail, so a caller sees length 0 and a status on
    // every path.
    SetStatus(keyLength, 0);
    SetStatus(error, RIZU_OK);
    uint8_t* block = nullptr;
    const uint32_t status = Guard([&] {
        if (keyLength == nullptr) Fail(RIZU_E_INVALID_ARGUMENT);
        const SecretBytes key = KeyOfIndex(index);
        // malloc pairs with the std::free in RIZU_FreeMemory; an empty key still gets a one-byte
        // block, so a success never returns null.
        block = static_cast<uint8_t*>(std::malloc(key.empty() ? 1 : key.size()));
        if (block == nullptr) Fail(RIZU_E_MEMORY);
        if (!key.empty()) std::memcpy(block, key.data(), key.size());
        *keyLength = uint32_t(key.size());
    });
    SetStatus(error, status);
    return status == RIZU_OK ? block : nullptr;
}

// Blocks of KeyVault and of CipherCore both come from the C runtime's heap.
RIZU_API int32_t RIZU_FreeMemory(void* block) {
    // A null block is reported rather than passed on to std::free.
    if (block == nullptr) return RIZU_E_INVALID_ARGUMENT;
    std::free(block);
    return RIZU_OK;
}

// The third argument is ignored.
RIZU_API int32_t RIZU_CheckPasswordA(const char* password, int32_t length, int32_t) {
    return int32_t(Guard([&] {
        if (password == nullptr || length < 0) Fail(RIZU_E_INVALID_ARGUMENT);
        const std::optional<SecretBytes> stored =
            VaultStore::OfRememberedFolder().Find(RIZU_KEY_MASTER_PASSWORD);
        // With no master password key stored the check fails with RIZU_E_KEY_NOT_FOUND, which a
        // caller sees as non-zero.
        if (!stored) Fail(RIZU_E_KEY_NOT_FOUND);
        // The candidate is transcoded to the stored key's length, so a key stored at 16, 24 or 32
        // bytes is compared like for like; CRYPTO_memcmp takes the same time wherever the bytes
        // differ.
        const SecretBytes candidate =
            TranscodePassword(std::string_view(password, size_t(length)), uint32_t(stored->size()));
        if (candidate.size() != stored->size() ||
            CRYPTO_memcmp(candidate.data(), stored->data(), stored->size()) != 0) {
            Fail(RIZU_E_WRONG_PASSWORD);
        }
    }));
}
