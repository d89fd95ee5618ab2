/*
 * Seals short texts with AES-256-GCM under the account's sealing key and opens them again. A
 * sealed text is "TKV1:" followed by the Base64 of a 12-byte random nonce, the ciphertext and the
 * 16-byte GCM tag. The prefix is also fed to GCM as associated data, so it is authenticated too.
 * GcmContext sets up either direction; SealText draws the nonce and lays out the three parts.
 * UnsealText splits them apart again and refuses anything that fails to authenticate with
 * RIZU_E_SEALED_TEXT.
 */
#include "sealing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include "base64.h"
#include "vault_error.h"

namespace tarvos::vault {
namespace {

constexpr std::string_view kTag = "TKV1:";
constexpr size_t kNonceSize = 12;
constexpr size_t kGcmTagSize = 16;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// failure is the status thrown on any setup error: RIZU_E_CRYPTO when sealing, RIZU_E_SEALED_TEXT
// when unsealing, so a key of the wrong length looks like unreadable text to an unsealing caller.
CipherCtx GcmContext(std::span<const uint8_t> key, const uint8_t* nonce, bool encrypt,
                     uint32_t failure) {
    if (key.size() != kSealingKeySize) Fail(failure);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const int enc = encrypt ? 1 : 0;
    int ignored = 0;
    // The update with a null output passes kTag as associated data; it has to come before any text
    // is processed.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce, enc) != 1 ||
        EVP_CipherUpdate(ctx.get(), nullptr, &ignored,
                         reinterpret_cast<const uint8_t*>(kTag.data()), int(kTag.size())) != 1) {
        Fail(failure);
    }
    return ctx;
}

}  // namespace

std::string SealText(std::span<const uint8_t> text, std::span<const uint8_t> sealingKey) {
    if (text.size() > kMaxSealedInput) Fail(RIZU_E_INVALID_ARGUMENT);
    // One buffer holds the nonce, the ciphertext and the tag; GCM's ciphertext is as long as the
    // text, so 10 bytes of text make 12 + 10 + 16 = 38 bytes.
    std::vector<uint8_t> sealed(kNonceSize + text.size() + kGcmTagSize);
    // Each seal draws a fresh random nonce under the same key.
    if (RAND_bytes(sealed.data(), int(kNonceSize)) != 1) Fail(RIZU_E_CRYPTO);
    const CipherCtx ctx = GcmContext(sealingKey, sealed.data(), true, RIZU_E_CRYPTO);
    uint8_t* out = sealed.data() + kNonceSize;
    int produced = 0;
    int finished = 0;
    // All ciphertext has to be produced by Final, and the tag is read only after Final has run.
    if (EVP_CipherUpdate(ctx.get(), out, &produced, text.data(), int(text.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out + produced, &finished) != 1 ||
        size_t(produced + finished) != text.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagSize), out + text.size()) !=
            1) {
        Fail(RIZU_E_CRYPTO);
    }
    std::string result(kTag);
    result += Base64Encode(sealed);
    return result;
}

SecretBytes UnsealText(std::string_view sealed, std::span<const uint8_t> sealingKey) {
    // Anything longer than the Base64 of kMaxSealedInput bytes, plus 64 characters for the prefix,
    // nonce, tag and padding, is refused before decoding.
    if (!sealed.starts_with(kTag) || sealed.size() > kMaxSealedInput / 3 * 4 + 64) {
        Fail(RIZU_E_SEALED_TEXT);
    }
    const std::optional<std::vector<uint8_t>> decoded = Base64Decode(sealed.substr(kTag.size()));
    // Fewer bytes than nonce plus tag cannot be sealed output; exactly 28 bytes is a sealed empty
    // text.
    if (!decoded || decoded->size() < kNonceSize + kGcmTagSize) Fail(RIZU_E_SEALED_TEXT);
    const std::span<const uint8_t> parts(*decoded);
    const std::span<const uint8_t> cipherText =
        parts.subspan(kNonceSize, parts.size() - kNonceSize - kGcmTagSize);
    const std::span<const uint8_t> tag = parts.last(kGcmTagSize);

    // The nonce is the first 12 decoded bytes.
    const CipherCtx ctx = GcmContext(sealingKey, parts.data(), false, RIZU_E_SEALED_TEXT);
    SecretBytes text(cipherText.size());
    int produced = 0;
    int finished = 0;
    // The expected tag is set before Final, and Final fails on a mismatch; the decrypted bytes are
    // then dropped along with the thrown error.
    if (EVP_CipherUpdate(ctx.get(), text.data(), &produced, cipherText.data(),
                         int(cipherText.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagSize),
                            const_cast<uint8_t*>(tag.data())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), text.data() + produced, &finished) != 1) {
        Fail(RIZU_E_SEALED_TEXT);
    }
    return text;
}

}  // namespace tarvos::vault
