#include "file_keys.h"

#include <string>

#include "cipher_status.h"
#include "ciphercore/status.h"
#include "commands.h"
#include "keyvault/status.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace tarvos::cli {
SecretText<char16_t> WidePassword(const SecretPassword& password) {
    // UTF-16 never needs more units than UTF-8 has bytes, so the conversion does not grow its
    // buffer (no stray copies); the temporary is wiped before it goes.
    std::u16string converted = platform::Utf8ToWide(password.view());
    SecretText<char16_t> wide(password.size());
    for (const char16_t unit : converted)
        wide.Append(unit);
    platform::WipeContents(converted);
    return wide;
}

bool PasswordFitsCodePage(const SecretPassword& password) {
    const SecretText<char16_t> wide = WidePassword(password);
    bool usedDefault = false;
    std::string ansi = platform::WideToAnsi(wide.view(), &usedDefault);
    platform::WipeContents(ansi);
    return !usedDefault;
}

FileKeys DeriveFileKeys(const SecretPassword& password) {
    const SecretText<char16_t> wide = WidePassword(password);
    FileKeys keys;
    const uint32_t status = keyvault::MakeFileKeys(wide.view(), keys);
    if (status == RIZU_E_INVALID_ARGUMENT) throw CipherCoreError(uint32_t(ZUZA_E_MEMORY));
    if (status != RIZU_OK) {
        throw RunError("the key store cannot give this account's file key (status " +
                       std::to_string(status) + ")");
    }
    return keys;
}

}  // namespace tarvos::cli
