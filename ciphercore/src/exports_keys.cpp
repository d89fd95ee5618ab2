// Exports: memory, random keys, password keys and digests.

#include <cstdlib>
#include <string>

#include "ciphercore/ciphercore.h"
#include "crypto.h"
#include "export_guard.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "text_block.h"

using namespace tarvos::ciphercore;

namespace {

// Every generated key is handed out in a block of this many bytes, so it is also the longest key
// length GenerateKey accepts.
constexpr size_t kKeyBlockSize = 32;
// Extra bytes past the transcoded password key in the block that PasswordKeyBlock hands out.
constexpr size_t kPasswordKeyPadding = 32;
// Digest blocks have this size whichever algorithm ran, so an MD5 result fills only the first 16
// bytes.
constexpr size_t kDigestBlockSize = 20;

// The status starts as ZUZA_OK. A null length or one over 32 fails, and otherwise a random key of
// that length is copied out with kKeyBlockSize as the block size.
uint8_t* GenerateKey(const uint32_t* keyLength, uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_MEMORY, [&]() -> uint8_t* {
        if (keyLength == nullptr) Fail(ZUZA_E_NULL_INPUT);
        if (*keyLength > kKeyBlockSize) Fail(ZUZA_E_KEY_LENGTH);
        const SecretBytes key = RandomKey(*keyLength);
        return CopyToBlock(key.data(), key.size(), kKeyBlockSize);
    });
}

uint8_t* PasswordKeyBlock(const char* password, int32_t passwordLength, int32_t keyLength) {
    std::vector<uint8_t> key = TranscodeAnsiChecked(password, passwordLength, keyLength);
    uint8_t* block = CopyToBlock(key.data(), key.size(), key.size() + kPasswordKeyPadding);
    // The transcoded key is wiped as soon as its copy is in the block, so only the returned block
    // holds it.
    tarvos::platform::WipeContents(key);
    return block;
}

}  // namespace

// Pairs with AllocateBlock, which uses malloc. A null block is reported as ZUZA_E_NULL_BLOCK
// rather than passed to free.
ZUZA_API int32_t ZUZA_FreeMemory(void* block) {
    if (block == nullptr) return ZUZA_E_NULL_BLOCK;
    std::free(block);
    return ZUZA_OK;
}

// The A and W forms do the same thing, and the unnamed int argument is ignored.
ZUZA_API uint8_t* ZUZA_GenSymmetricKeyA(const uint32_t* keyLength, int32_t, uint32_t* status) {
    return GenerateKey(keyLength, status);
}

ZUZA_API uint8_t* ZUZA_GenSymmetricKeyW(const uint32_t* keyLength, int32_t, uint32_t* status) {
    return GenerateKey(keyLength, status);
}

ZUZA_API uint8_t* ZUZA_PasswordTranscodeA(const char* password, int32_t passwordLength,
                                          int32_t keyLength, uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_MEMORY,
                      [&] { return PasswordKeyBlock(password, passwordLength, keyLength); });
}

ZUZA_API uint8_t* ZUZA_PasswordTranscodeW(char16_t* password, int32_t passwordLength,
                                          int32_t keyLength, uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_MEMORY, [&]() -> uint8_t* {
        // These checks sit here because the UTF-16 text must become ANSI before the shared
        // PasswordKeyBlock path can run.
        if (password == nullptr) Fail(ZUZA_E_NULL_PASSWORD);
        if (passwordLength < 0) Fail(ZUZA_E_PASSWORD_LENGTH);
        password[passwordLength] = 0;
        std::string ansi =
            tarvos::platform::WideToAnsi(std::u16string_view(password, size_t(passwordLength)));
        uint8_t* block = PasswordKeyBlock(ansi.c_str(), int32_t(ansi.size()), keyLength);
        // The ANSI copy of the password is wiped once the block exists.
        tarvos::platform::WipeContents(ansi);
        return block;
    });
}

ZUZA_API uint8_t* ZUZA_HashData(const uint8_t* data, uint32_t length, int32_t algorithm, int32_t,
                                uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_ALGORITHM, [&]() -> uint8_t* {
        if (data == nullptr) Fail(ZUZA_E_NULL_INPUT);
        // Only 0 (MD5) and 1 (SHA-1) are accepted.
        if (algorithm != 0 && algorithm != 1) Fail(ZUZA_E_ALGORITHM);
        const MdPtr md = FetchDigest(algorithm == 0 ? "md5" : "sha1", ZUZA_E_ALGORITHM);
        Digest digest(md.get(), ZUZA_E_ALGORITHM);
        digest.Update({data, length});
        uint8_t* block = AllocateBlock(kDigestBlockSize);
        if (block == nullptr) Fail(ZUZA_E_ALGORITHM);
        uint8_t value[EVP_MAX_MD_SIZE];
        const size_t n = digest.Final(value);
        // Bytes past the digest stay zero because AllocateBlock zeroes the block: MD5 gives n =
        // 16, so bytes 16 to 19 stay 0.
        std::memcpy(block, value, std::min(n, kDigestBlockSize));
        return block;
    });
}
