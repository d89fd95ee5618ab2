// The keys of the suite's encrypted files (keyvault/file_keys.h).

#include "keyvault/file_keys.h"

#include <algorithm>
#include <string>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "export_boundary.h"
#include "keyvault/key_block.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/text.h"
#include "store_location.h"

namespace tarvos::keyvault {
namespace {

using vault::Fail;
using vault::Guard;

// Copies the key to the front of a buffer of at least kFileKeyBufferLength bytes: a 24-byte key
// fills the first 24 of 32, while a key longer than 32 keeps its full length.
platform::SecretBytes Padded(std::span<const uint8_t> key) {
    platform::SecretBytes buffer(std::max<size_t>(kFileKeyBufferLength, key.size()));
    std::copy(key.begin(), key.end(), buffer.data());
    return buffer;
}

// An empty password is refused before CipherCore is called.
platform::SecretBytes PasswordKey(std::u16string_view password) {
    if (password.empty()) Fail(RIZU_E_INVALID_ARGUMENT);
    // CipherCore writes a terminator behind the password.
    platform::SecretText<char16_t> copy(password);
    uint32_t status = ZUZA_OK;
    uint8_t* block = ZUZA_PasswordTranscodeW(copy.data(), int32_t(copy.size()),
                                             int32_t(kFileKeyLength), &status);
    // The KeyBlock takes the block before any check, so it is wiped and freed on every path, also
    // when status reports an error.
    const KeyBlock key(block, kFileKeyLength);
    if (key.empty() || status != ZUZA_OK) Fail(RIZU_E_INVALID_ARGUMENT);
    return Padded(key.bytes());
}

void UseOwnStore() {
    const platform::Account me = platform::CurrentAccount();
    platform::EnsureProfile(me);
    // Each account's store lies under its own local app data folder; EnsureProfile runs first.
    const std::u16string folder = platform::LocalAppDataFolder(me) + u"\\Qarnco\\Tarvos\\Data\\";
    vault::RememberStoreFolder(folder);
}

platform::SecretBytes OwnPersonalKey() {
    // Rebinds the process's remembered folder to the calling account's own store before index 0 is
    // read; that export makes the key on first use.
    UseOwnStore();
    uint32_t length = 0;
    uint32_t error = 0;
    uint8_t* block = RIZU_GetKeyFromKeyStore(int32_t(kPersonalFileKeyIndex), &length, &error);
    const KeyBlock key(block, length);
    // The exported call reports failure through error instead of throwing, so its status is
    // rethrown here for the guard to return.
    if (error != RIZU_OK) Fail(error);
    if (key.empty()) Fail(RIZU_E_KEY_NOT_FOUND);
    return Padded(key.bytes());
}

bool IsOwnMasterPassword(std::u16string_view password) {
    // A password the ANSI code page cannot hold exactly is never taken as the master password,
    // since its lossy ANSI bytes could match a different password.
    bool lossy = false;
    std::string ansi = platform::WideToAnsi(password, &lossy);
    const bool master =
        !lossy && RIZU_CheckPasswordA(ansi.c_str(), int32_t(ansi.size()), 0) == RIZU_OK;
    // The ANSI copy is wiped whatever the check returned.
    platform::WipeContents(ansi);
    return master;
}

}  // namespace

uint32_t UseOwnKeyStore() noexcept {
    return Guard([] { UseOwnStore(); });
}

uint32_t PersonalFileKey(platform::SecretBytes& key) noexcept {
    return Guard([&] { key = OwnPersonalKey(); });
}

uint32_t MakeFileKeys(std::u16string_view password, FileKeys& keys) noexcept {
    return Guard([&] {
        // The keys are built in a local and moved into keys only after all three steps succeed, so
        // on failure the caller's keys stay as they were.
        FileKeys made;
        made.firstSlot = PasswordKey(password);
        made.secondSlot = OwnPersonalKey();
        made.masterPassword = IsOwnMasterPassword(password);
        keys = std::move(made);
    });
}

}  // namespace tarvos::keyvault
