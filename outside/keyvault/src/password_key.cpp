/*
 * Derives a password key with CipherCore's ANSI transcoding and returns it as SecretBytes.
 * CipherCore's own block is wiped and then handed back to ZUZA_FreeMemory.
 */
#include "password_key.h"

#include <limits>
#include <memory>

#include "ciphercore/ciphercore.h"
#include "platform/secret.h"
#include "vault_error.h"

namespace tarvos::vault {
namespace {

struct CipherCoreBlockDeleter {
    void operator()(uint8_t* block) const { ZUZA_FreeMemory(block); }
};

}  // namespace

SecretBytes TranscodePassword(std::string_view ansiPassword, uint32_t keyLength) {
    // The length must fit CipherCore's int32_t parameter.
    if (ansiPassword.size() > size_t(std::numeric_limits<int32_t>::max())) {
        Fail(RIZU_E_INVALID_ARGUMENT);
    }
    // CipherCore reads a zero-terminated password.
    SecretBytes terminated(
        std::span(reinterpret_cast<const uint8_t*>(ansiPassword.data()), ansiPassword.size()));
    // The terminator goes onto a copy, because the caller's view need not be zero-terminated.
    const uint8_t terminator[1] = {0};
    terminated.Append(terminator);
    uint32_t status = 0;
    const std::unique_ptr<uint8_t, CipherCoreBlockDeleter> block(
        ZUZA_PasswordTranscodeA(reinterpret_cast<const char*>(terminated.data()),
                                int32_t(ansiPassword.size()), int32_t(keyLength), &status));
    // A null block and a non-zero status both mean CipherCore refused the password or the length.
    if (!block || status != 0) Fail(RIZU_E_INVALID_ARGUMENT);
    // The key is copied out, and CipherCore's block is wiped before the deleter frees it when the
    // function returns.
    SecretBytes key(std::span<const uint8_t>(block.get(), keyLength));
    platform::WipeMemory(block.get(), keyLength);
    return key;
}

}  // namespace tarvos::vault
