#pragma once
// The keys the suite's encrypted files are made and opened with, for every writer and reader of
// them (the tarvos command, the CryptFlow engine): which key goes into which slot is decided here
// and only here.
//
// Slot 1 holds the file key wrapped under the file password's key; slot 2 the same key wrapped
// under the account's personal file key (KeyVault key 0), so the owner opens their files with the
// master password too (AuthGate, SealStub). Files made earlier with the password's key in both
// slots still open: slot 1 is tried first. A reader tries the password's key first and the
// personal file key only for the master password.

#include <cstdint>
#include <string_view>

#include "keyvault/key_store.h"
#include "platform/secret.h"

namespace tarvos::keyvault {

// Key length K of the files the suite writes (bytes).
inline constexpr uint32_t kFileKeyLength = 24;
// Every key buffer holds this many bytes (the longest K, the rest zero), so a reader that takes a
// file's own K bytes from it never reads past its end.
inline constexpr uint32_t kFileKeyBufferLength = 32;

struct FileKeys {
    // The file password's key (ZUZA_PasswordTranscodeW, kFileKeyLength bytes).
    platform::SecretBytes firstSlot;
    // The account's personal file key.
    platform::SecretBytes secondSlot;
    uint32_t length = kFileKeyLength;
    // The password is the account's master password: the personal file key may open the account's
    // files for it (also locked ones, whose first slot no longer opens).
    bool masterPassword = false;
};

// Gives KeyVault the calling account's own key-store folder (its profile is made when missing).
KEYVAULT_CXX_API uint32_t UseOwnKeyStore() noexcept;

// The account's personal file key from its own store, made on first use.
KEYVAULT_CXX_API uint32_t PersonalFileKey(platform::SecretBytes& key) noexcept;

// The password's key and the personal file key of the calling account, and whether the password
// is its master password.
KEYVAULT_CXX_API uint32_t MakeFileKeys(std::u16string_view password, FileKeys& keys) noexcept;

}  // namespace tarvos::keyvault
