#include "file_keys.h"

#include <openssl/crypto.h>

#include <string>

#include "cipher_status.h"
#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "platform/text.h"

namespace tarvos::cli {
namespace {

CipherCoreBlock PasswordKey(const SecretPassword& password, int32_t keyLength) {
    SecretText<char16_t> wide = WidePassword(password);
    uint32_t status = ZUZA_OK;
    uint8_t* key = ZUZA_PasswordTranscodeW(wide.data(), int32_t(wide.size()), keyLength, &status);
    CipherCoreBlock block(key, CipherCoreFree{size_t(keyLength)});
    if (block == nullptr || status != ZUZA_OK) {
        throw CipherCoreError(status != ZUZA_OK ? status : uint32_t(ZUZA_E_MEMORY));
    }
    return block;
}

}  // namespace

void CipherCoreFree::operator()(uint8_t* block) const noexcept {
    if (block == nullptr) return;
    OPENSSL_cleanse(block, wipeBytes);
    ZUZA_FreeMemory(block);
}

SecretText<char16_t> WidePassword(const SecretPassword& password) {
    // UTF-16 never needs more units than UTF-8 has bytes, so the conversion does not grow its
    // buffer (no stray copies); the temporary is wiped before it goes.
    std::u16string converted = platform::Utf8ToWide(password.view());
    SecretText<char16_t> wide(password.size());
    for (const char16_t unit : converted)
        wide.Append(unit);
    OPENSSL_cleanse(converted.data(), converted.size() * sizeof(char16_t));
    return wide;
}

bool PasswordFitsCodePage(const SecretPassword& password) {
    const SecretText<char16_t> wide = WidePassword(password);
    bool usedDefault = false;
    std::string ansi = platform::WideToAnsi(wide.view(), &usedDefault);
    OPENSSL_cleanse(ansi.data(), ansi.size());
    return !usedDefault;
}

FileKeys DeriveFileKeys(const SecretPassword& password, int32_t keyLength) {
    FileKeys keys;
    keys.length = keyLength;
    keys.firstSlot = PasswordKey(password, keyLength);
    keys.secondSlot = PasswordKey(password, keyLength);
    return keys;
}

}  // namespace tarvos::cli
