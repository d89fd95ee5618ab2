#pragma once
// The primitives every format is built from: the chunked cipher step, password transcoding, random
// keys, key wrapping and digests, all through OpenSSL's EVP interface.
//
// Three of them are weak by today's measure and are kept on purpose: the password transcoding (an
// unsalted MD5 of the password, encrypted with itself), the one fixed IV, and the SHA-1 key check
// in every record. Files, payloads and text blocks made by the Windows suite use exactly these, and
// they must still open here; changing any of them would orphan those files. New formats do not
// follow them: the Coffer header (outside/vdisk_header) derives its keys with salted PBKDF2 and
// HKDF.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace tarvos::ciphercore {

// Key material is held in the platform's wiped buffers.
using platform::SecretBytes;

// Every file, payload, text block and wrapped key uses this IV; AES reads its first 16 bytes. A
// fixed IV leaks equal prefixes; it stays because the Windows suite's files were written with it.
inline constexpr char kFixedIv[] = "90472618350917264830571928463051";
inline const uint8_t* FixedIv() {
    return reinterpret_cast<const uint8_t*>(kFixedIv);
}

inline constexpr size_t kChunkSize = 32768;
inline constexpr size_t kSha1Size = 20;
using Sha1Digest = std::array<uint8_t, kSha1Size>;

enum CipherMode : int32_t { kModeEcb = 0, kModeCfb = 1, kModeCbc = 2, kModeOfb = 3 };

inline bool IsValidKeyLength(int64_t keyLength) {
    return keyLength == 16 || keyLength == 24 || keyLength == 32;
}

// "aes-<bits>-<mode>", e.g. "aes-256-cfb"; an unknown mode gives a name no cipher has.
std::string CipherName(uint32_t keyLength, int32_t mode);

struct CipherDeleter {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdDeleter {
    void operator()(EVP_MD* m) const { EVP_MD_free(m); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherDeleter>;
using MdPtr = std::unique_ptr<EVP_MD, MdDeleter>;

// Looks a cipher up by name; throws CipherError(ZUZA_E_CIPHER_NAME) when unknown.
CipherPtr FetchCipher(const std::string& name);
// Looks a digest up by name; throws CipherError(failStatus) when unknown.
MdPtr FetchDigest(const char* name, uint32_t failStatus);

// A cipher context streaming one direction. Failures throw CipherError(failStatus).
class StreamCipher {
public:
    StreamCipher(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv, bool encrypt,
                 uint32_t failStatus);
    // Writes the output for in to out (room for in.size() + one block); returns its length.
    size_t Update(std::span<const uint8_t> in, uint8_t* out);
    size_t Final(uint8_t* out);

private:
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx_;
    uint32_t failStatus_;
};

// CFB decryption in batches: plaintext block i is C[i] XOR E(C[i-1]), with C[-1] the IV, so the
// whole batch is one ECB encryption of the ciphertext shifted by one block, XORed with the
// ciphertext. A CFB context must finish each block before the next; ECB lets AES-NI work on many
// at once. The output is the same as the library's CFB decryption, byte for byte. Failures throw
// CipherError(failStatus).
class CfbBatchDecryptor {
public:
    CfbBatchDecryptor(std::span<const uint8_t> key, const uint8_t* iv, uint32_t failStatus);
    // Decrypts in into out (room for in.size() rounded up to whole blocks; out must not overlap
    // in). Every call but the last gives whole blocks; a call after a partial block throws.
    void Decrypt(std::span<const uint8_t> in, uint8_t* out);

    static constexpr size_t kBlock = 16;

private:
    void EncryptBlocks(const uint8_t* in, size_t length, uint8_t* out);

    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx_;
    std::array<uint8_t, kBlock> previous_{};
    bool ended_ = false;
    uint32_t failStatus_;
};

// A running digest. Failures throw CipherError(failStatus).
class Digest {
public:
    Digest(const EVP_MD* md, uint32_t failStatus);
    void Update(std::span<const uint8_t> data);
    // Writes the digest (20 bytes at most) and returns its length.
    size_t Final(uint8_t* out);

private:
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx_;
    uint32_t failStatus_;
};

// One pass of the named cipher over in, in chunks of 32 KiB, into out (room for in.size() + one
// block + 1); a zero byte follows the output. Throws ZUZA_E_CIPHER_NAME, or
// ZUZA_E_ENCRYPT_STEP/ZUZA_E_DECRYPT_STEP by direction.
size_t CipherStep(const std::string& cipherName, const uint8_t* key, const uint8_t* iv,
                  std::span<const uint8_t> in, uint8_t* out, bool encrypt);

// The password key of a password's bytes: their MD5, padded with 0x01 to the key length, encrypted
// under itself with AES-CFB and the fixed IV. No salt and no work factor, so equal passwords give
// equal keys and guessing is cheap; it is the Windows suite's derivation, kept so that its files
// still open. Throws ZUZA_E_KEY_LENGTH, ZUZA_E_DIGEST, ZUZA_E_CIPHER_NAME or ZUZA_E_ENCRYPT_STEP.
SecretBytes TranscodePassword(std::span<const uint8_t> password, uint32_t keyLength);

// keyLength random bytes from the system generator; throws ZUZA_E_RANDOM.
SecretBytes RandomKey(uint32_t keyLength);

// AES-CFB of the key under a password key with the fixed IV: exactly key.size() bytes.
SecretBytes WrapKey(std::span<const uint8_t> key, const uint8_t* passwordKey);
SecretBytes UnwrapKey(std::span<const uint8_t> wrapped, const uint8_t* passwordKey);

// SHA-1 in one call; throws CipherError(failStatus).
Sha1Digest Sha1(std::span<const uint8_t> data, uint32_t failStatus);

// Compares without leaking where the first difference is.
bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace tarvos::ciphercore

namespace tarvos::ciphercore {

// The password key of a wide password: converted to the system ANSI code page (unmappable
// characters become '?') and transcoded. Throws like TranscodePassword.
SecretBytes TranscodeWidePassword(std::u16string_view password, uint32_t keyLength);

}  // namespace tarvos::ciphercore
