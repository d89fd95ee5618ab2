/*
 * Keeps the calling account's master key in KeyVault, and every public call first switches
 * KeyVault to the account's own store. Keys are derived from passwords with
 * ZUZA_PasswordTranscodeA and read back with RIZU_GetKeyFromKeyStore. Creating writes the master
 * key and then reads key 0, which makes the store create the random file key. Changing reads the
 * stored master key and compares it with the key derived from the current password; the new key is
 * written only when they match. Every failure is thrown as BulkError for Guard to turn into a
 * status.
 */
#include "master_key.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bulk_error.h"
#include "ciphercore/ciphercore.h"
#include "keyvault/file_keys.h"
#include "keyvault/key_block.h"
#include "keyvault/key_store.h"
#include "keyvault/keyvault.h"

namespace tarvos::bulkcipher {
namespace {

using keyvault::KeyBlock;

constexpr int32_t kMasterKeyLength = 32;

// The master key always lives in the calling account's own store, whatever folder the process
// gave KeyVault before.
void UseOwnKeyStore() {
    if (keyvault::UseOwnKeyStore() != 0) Fail(BC_E_KEY_STORE);
}

KeyBlock Transcode(std::string_view password, int32_t keyLength) {
    if (password.empty()) Fail(BC_E_INVALID_ARGUMENT);
    const std::string copy(password);
    uint32_t status = 0;
    uint8_t* key = ZUZA_PasswordTranscodeA(copy.c_str(), int32_t(copy.size()), keyLength, &status);
    if (key == nullptr) Fail(BC_E_INVALID_ARGUMENT);
    return KeyBlock(key, uint32_t(keyLength));
}

// Gives back an empty block instead of throwing, so each caller chooses its own status; a key that
// came with an error is freed first.
KeyBlock StoredKey(int32_t index) {
    uint32_t length = 0;
    uint32_t error = 0;
    uint8_t* key = RIZU_GetKeyFromKeyStore(index, &length, &error);
    if (key == nullptr || error != 0) {
        if (key != nullptr) RIZU_FreeMemory(key);
        return KeyBlock(nullptr, 0);
    }
    return KeyBlock(key, length);
}

void StoreMasterKey(std::string_view password) {
    const KeyBlock key = Transcode(password, kMasterKeyLength);
    if (keyvault::SetMasterPasswordKey(key.bytes()) != 0) Fail(BC_E_KEY_STORE);
}

}  // namespace

bool HasMasterKey() {
    UseOwnKeyStore();
    bool present = false;
    if (keyvault::HasMasterPasswordKey(present) != 0) Fail(BC_E_KEY_STORE);
    return present;
}

void CreateMasterKey(std::string_view newPassword) {
    UseOwnKeyStore();
    StoreMasterKey(newPassword);
    // The store makes the random file key on its first read.
    if (StoredKey(keyvault::kPersonalFileKeyIndex).empty()) Fail(BC_E_KEY_STORE);
}

void ChangeMasterKey(std::string_view currentPassword, std::string_view newPassword) {
    if (currentPassword.empty() || newPassword.empty()) Fail(BC_E_INVALID_ARGUMENT);
    // HasMasterKey also switches to the own store, so the read below is taken from it.
    if (!HasMasterKey()) Fail(BC_E_NO_MASTER_KEY);
    const KeyBlock stored = StoredKey(keyvault::kMasterPasswordKeyIndex);
    if (stored.empty()) Fail(BC_E_KEY_STORE);
    // Derived at the stored key's length so the comparison covers exactly the stored bytes;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    const KeyBlock typed = Transcode(currentPassword, int32_t(stored.bytes().size()));
    if (CRYPTO_memcmp(stored.bytes().data(), typed.bytes().data(), stored.bytes().size()) != 0) {
        Fail(BC_E_NOT_MATCHED);
    }
    // Reached only after a match, so a wrong current password writes nothing.
    StoreMasterKey(newPassword);
}

}  // namespace tarvos::bulkcipher
