/*
 * Derives the bank's key from KeyInit text with HKDF-SHA256, then seals and opens payloads with
 * AES-256-GCM. DeriveKey turns the 32 hex digits into 16 bytes of key material and runs HKDF with
 * a fixed info label and no salt. It then wipes the material. Seal and Open take the resulting
 * BankKey and lay sealed data out as nonce, ciphertext and tag, with a fresh random nonce per
 * seal. Open answers nullopt for input that is too short or fails authentication, while library
 * failures throw std::runtime_error.
 */
#include "bank_cipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "fpvendor/key_init.h"

namespace tarvos::fpvendor::cipher {
namespace {

// HKDF info label. Changing it changes every derived key, so data sealed under the old label would
// no longer open.
constexpr char kKdfInfo[] = "PNSVC bank cipher v1";

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

// Callers pass only text IsKeyInitText accepted; any other character falls into the upper-case
// branch.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

CipherContext NewContext() {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::runtime_error("EVP_CIPHER_CTX_new failed");
    return ctx;
}

}  // namespace

std::optional<BankKey> DeriveKey(std::string_view keyInit) {
    if (!IsKeyInitText(keyInit)) return std::nullopt;
    // The 32 hex digits give 16 bytes; the digit pair "0a" becomes (0 << 4) | 10 = 0x0A.
    std::array<uint8_t, kKeyInitDigits / 2> material{};
    for (size_t i = 0; i < material.size(); ++i) {
        material[i] = uint8_t(HexValue(keyInit[2 * i]) << 4 | HexValue(keyInit[2 * i + 1]));
    }
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    const std::unique_ptr<EVP_KDF_CTX, KdfContextFree> ctx(kdf ? EVP_KDF_CTX_new(kdf.get())
                                                               : nullptr);
    if (!ctx) throw std::runtime_error("HKDF is not available");
    // Copied into writable arrays because OSSL_PARAM construction takes non-const pointers; the
    // info length excludes the trailing NUL.
    char digest[] = "SHA256";
    char info[sizeof kKdfInfo];
    std::copy(std::begin(kKdfInfo), std::end(kKdfInfo), info);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, material.data(), material.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, sizeof kKdfInfo - 1),
        OSSL_PARAM_construct_end(),
    };
    BankKey key;
    const int ok = EVP_KDF_derive(ctx.get(), key.bytes().data(), key.bytes().size(), params);
    // The material is wiped before the result is checked, so it is cleared on failure as well.
    OPENSSL_cleanse(material.data(), material.size());
    if (ok != 1) throw std::runtime_error("HKDF failed");
    return key;
}

std::vector<uint8_t> Seal(const BankKey& key, std::span<const uint8_t> plain) {
    // The ciphertext has the same length as plain because GCM adds no padding. For 5 bytes of
    // plaintext the output is kNonceLength + 5 + kTagLength bytes.
    std::vector<uint8_t> out(kNonceLength + plain.size() + kTagLength);
    // A fresh random nonce is drawn for every call and doubles as the IV passed to EncryptInit.
    if (RAND_bytes(out.data(), int(kNonceLength)) != 1) throw std::runtime_error("no nonce");
    const CipherContext ctx = NewContext();
    int produced = 0;
    int final = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(), out.data()) !=
            1 ||
        EVP_EncryptUpdate(ctx.get(), out.data() + kNonceLength, &produced, plain.data(),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceLength + produced, &final) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagLength),
                            out.data() + kNonceLength + plain.size()) != 1) {
        throw std::runtime_error("AES-GCM encryption failed");
    }
    return out;
}

std::optional<std::vector<uint8_t>> Open(const BankKey& key, std::span<const uint8_t> sealed) {
    // Input shorter than kOverhead is refused without a cipher call. What remains after kOverhead
    // is the ciphertext length, and the tag sits right after the ciphertext.
    if (sealed.size() < kOverhead) return std::nullopt;
    const size_t length = sealed.size() - kOverhead;
    std::vector<uint8_t> plain(length);
    std::array<uint8_t, kTagLength> tag{};
    std::copy_n(sealed.data() + kNonceLength + length, kTagLength, tag.data());
    const CipherContext ctx = NewContext();
    int produced = 0;
    int final = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes().data(),
                           sealed.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &produced, sealed.data() + kNonceLength,
                          int(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagLength), tag.data()) != 1) {
        throw std::runtime_error("AES-GCM decryption failed");
    }
    // A failed tag check is the normal refusal for a wrong key or altered data: the partly
    // decrypted bytes are wiped and nullopt is returned, while library failures above throw
    // instead.
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + produced, &final) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace tarvos::fpvendor::cipher
