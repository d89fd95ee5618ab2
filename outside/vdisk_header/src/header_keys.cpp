/*
 * Derives a header's two keys from an auth key and uses one of them to seal and open the data key.
 * PBKDF2-HMAC-SHA-256 stretches the auth key over the salt into a 32-byte secret. Two HKDF-SHA-256
 * expansions of that secret, told apart only by their info texts, fill HeaderKeys. WrapDataKey and
 * UnwrapDataKey then run AES-256-GCM under the wrapping key, so DeriveHeaderKeys must fill the
 * keys before either is called. The intermediate secret is wiped on both the normal and the
 * throwing path, and HeaderKeys wipes itself when destroyed.
 */
#include "header_keys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>
#include <stdexcept>
#include <string_view>

namespace tarvos::vdisk {
namespace {

// The key check in each existing header is computed with this exact text, and the test pins it, so
// changing either string changes what an auth key derives.
constexpr std::string_view kWrappingInfo = "Tarvos Coffer key wrapping v1";
constexpr std::string_view kKeyCheckInfo = "Tarvos Coffer key check v1";

// These deleters let unique_ptr free the OpenSSL objects on every path, including when Fail throws
// partway through.
struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Every OpenSSL failure becomes a std::runtime_error. A GCM tag mismatch in UnwrapDataKey is the
// only failure returned as false rather than thrown.
[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(what);
}

// The output length is out.size(), so a 32-byte array receives 32 bytes. The const_casts exist
// only because OSSL_PARAM stores non-const pointers; derivation only reads these inputs.
void Hkdf(std::span<const uint8_t> secret, std::span<const uint8_t> salt, std::string_view info,
          std::span<uint8_t> out) {
    const std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) Fail("HKDF is not available");
    const std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) Fail("no HKDF context");
    // This is a mutable array because the UTF-8 parameter takes char*. A size of 0 tells OpenSSL
    // to measure the string itself.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(secret.data()),
                                          secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                          info.size()),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) Fail("HKDF failed");
}

// The IV length can only be set after the cipher is chosen and before the key and nonce are given,
// hence the two EVP_CipherInit_ex calls.
CipherCtx GcmContext(const HeaderKeys& keys, std::span<const uint8_t> nonce, bool encrypt) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) Fail("no cipher context");
    const int enc = encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, keys.wrappingKey.data(), nonce.data(),
                          enc) != 1) {
        Fail("AES-256-GCM setup failed");
    }
    return ctx;
}

// A null output buffer makes EVP_CipherUpdate treat the bytes as associated data. It must run
// before any key bytes pass through, or the tag would not cover them.
void AddAssociatedData(EVP_CIPHER_CTX* ctx, std::span<const uint8_t> associatedData) {
    int ignored = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &ignored, associatedData.data(),
                         int(associatedData.size())) != 1) {
        Fail("AES-256-GCM failed");
    }
}

}  // namespace

// Copying is deleted, so this is the one place the derived keys leave memory, and it always wipes
// them.
HeaderKeys::~HeaderKeys() {
    OPENSSL_cleanse(wrappingKey.data(), wrappingKey.size());
    OPENSSL_cleanse(keyCheck.data(), keyCheck.size());
}

// The same salt feeds PBKDF2 and both HKDF calls. The PBKDF2 result is checked inside the try
// block, so even that failure wipes `stretched`.
void DeriveHeaderKeys(AuthKey authKey, std::span<const uint8_t> salt, uint32_t iterations,
                      HeaderKeys& keys) {
    std::array<uint8_t, 32> stretched{};
    const int ok = PKCS5_PBKDF2_HMAC(
        reinterpret_cast<const char*>(authKey.data()), int(authKey.size()), salt.data(),
        int(salt.size()), int(iterations), EVP_sha256(), int(stretched.size()), stretched.data());
    try {
        if (ok != 1) Fail("PBKDF2 failed");
        Hkdf(stretched, salt, kWrappingInfo, keys.wrappingKey);
        Hkdf(stretched, salt, kKeyCheckInfo, keys.keyCheck);
    } catch (...) {
        OPENSSL_cleanse(stretched.data(), stretched.size());
        throw;
    }
    OPENSSL_cleanse(stretched.data(), stretched.size());
}

// GCM adds no padding, so produced plus finished must equal kDataKeySize exactly. The tag can be
// read only after EVP_CipherFinal_ex, and its length is tag.size().
void WrapDataKey(const HeaderKeys& keys, std::span<const uint8_t> associatedData,
                 std::span<const uint8_t> nonce, const DataKey& dataKey,
                 std::span<uint8_t, kDataKeySize> wrapped, std::span<uint8_t> tag) {
    const CipherCtx ctx = GcmContext(keys, nonce, true);
    AddAssociatedData(ctx.get(), associatedData);
    int produced = 0;
    int finished = 0;
    if (EVP_CipherUpdate(ctx.get(), wrapped.data(), &produced, dataKey.data(), int(kDataKeySize)) !=
            1 ||
        EVP_CipherFinal_ex(ctx.get(), wrapped.data() + produced, &finished) != 1 ||
        size_t(produced + finished) != kDataKeySize ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tag.size()), tag.data()) != 1) {
        Fail("AES-256-GCM failed");
    }
}

// Decrypts into a local candidate, so dataKey is left untouched on a mismatch. The expected tag
// must be set before EVP_CipherFinal_ex, which is where GCM compares it. Only that comparison
// returns false; every other failure throws.
bool UnwrapDataKey(const HeaderKeys& keys, std::span<const uint8_t> associatedData,
                   std::span<const uint8_t> nonce, std::span<const uint8_t, kDataKeySize> wrapped,
                   std::span<const uint8_t> tag, DataKey& dataKey) {
    const CipherCtx ctx = GcmContext(keys, nonce, false);
    AddAssociatedData(ctx.get(), associatedData);
    DataKey candidate;
    int produced = 0;
    if (EVP_CipherUpdate(ctx.get(), candidate.data(), &produced, wrapped.data(),
                         int(wrapped.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tag.size()),
                            const_cast<uint8_t*>(tag.data())) != 1) {
        Fail("AES-256-GCM failed");
    }
    int finished = 0;
    if (EVP_CipherFinal_ex(ctx.get(), candidate.data() + produced, &finished) != 1) return false;
    dataKey = candidate;
    return true;
}

}  // namespace tarvos::vdisk
