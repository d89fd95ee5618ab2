/*
 * Wraps OpenSSL's EVP interface in RAII helpers that throw, and builds the key operations on them.
 * StreamCipher, Digest and CfbBatchDecryptor each own one context and turn every EVP failure into
 * a CipherError carrying the status given at construction. CipherStep runs one StreamCipher from
 * init to final. Password transcoding and key wrapping are CipherStep calls in CFB mode with the
 * fixed IV. Lengths reach EVP in chunks of at most 32 KiB.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

#include "ciphercore/status.h"
#include "error.h"

namespace tarvos::ciphercore {
namespace {

constexpr const char* kModeNames[] = {"ecb", "cfb", "cbc", "ofb"};

}  // namespace

std::string CipherName(uint32_t keyLength, int32_t mode) {
    // The mode indexes kModeNames, which is ordered like CipherMode. Key length 16 with mode 3
    // gives "aes-128-ofb"; mode 7 gives "aes-128-unknown", which FetchCipher then rejects.
    const char* modeName = (mode >= kModeEcb && mode <= kModeOfb) ? kModeNames[mode] : "unknown";
    return "aes-" + std::to_string(8 * keyLength) + "-" + modeName;
}

CipherPtr FetchCipher(const std::string& name) {
    // Uses the default library context and no property query; CipherPtr frees the fetched cipher.
    CipherPtr cipher(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    if (!cipher) Fail(ZUZA_E_CIPHER_NAME);
    return cipher;
}

MdPtr FetchDigest(const char* name, uint32_t failStatus) {
    MdPtr md(EVP_MD_fetch(nullptr, name, nullptr));
    if (!md) Fail(failStatus);
    return md;
}

StreamCipher::StreamCipher(const EVP_CIPHER* cipher, const uint8_t* key, const uint8_t* iv,
                           bool encrypt, uint32_t failStatus)
    : ctx_(EVP_CIPHER_CTX_new()), failStatus_(failStatus) {
    // A failed allocation and a failed init throw the same status. If the constructor throws, ctx_
    // is already built, so its deleter still frees any context.
    if (!ctx_ || EVP_CipherInit_ex2(ctx_.get(), cipher, key, iv, encrypt ? 1 : 0, nullptr) != 1) {
        Fail(failStatus_);
    }
}

size_t StreamCipher::Update(std::span<const uint8_t> in, uint8_t* out) {
    size_t produced = 0;
    // EVP takes int lengths: feed at most one chunk at a time.
    while (!in.empty()) {
        const size_t take = std::min(in.size(), kChunkSize);
        int outLength = 0;
        // Advances out by what EVP actually wrote, which in a block mode can lag the input by up
        // to one block until Final.
        if (EVP_CipherUpdate(ctx_.get(), out + produced, &outLength, in.data(), int(take)) != 1) {
            Fail(failStatus_);
        }
        produced += size_t(outLength);
        in = in.subspan(take);
    }
    return produced;
}

size_t StreamCipher::Final(uint8_t* out) {
    int outLength = 0;
    if (EVP_CipherFinal_ex(ctx_.get(), out, &outLength) != 1) Fail(failStatus_);
    return size_t(outLength);
}

CfbBatchDecryptor::CfbBatchDecryptor(std::span<const uint8_t> key, const uint8_t* iv,
                                     uint32_t failStatus)
    : ctx_(EVP_CIPHER_CTX_new()), failStatus_(failStatus) {
    if (!IsValidKeyLength(int64_t(key.size()))) Fail(ZUZA_E_KEY_LENGTH);
    // Only the forward AES direction is needed, because CFB decryption encrypts ciphertext blocks
    // to get its keystream. Padding is off so each update returns exactly its input length.
    const CipherPtr ecb = FetchCipher(CipherName(uint32_t(key.size()), kModeEcb));
    if (!ctx_ || EVP_EncryptInit_ex2(ctx_.get(), ecb.get(), key.data(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) != 1) {
        Fail(failStatus_);
    }
    // previous_ holds the ciphertext block that feeds the next batch's first keystream block,
    // starting as the IV; iv must point at 16 readable bytes.
    std::copy(iv, iv + kBlock, previous_.begin());
}

void CfbBatchDecryptor::EncryptBlocks(const uint8_t* in, size_t length, uint8_t* out) {
    // EVP takes int lengths: feed at most one chunk at a time.
    while (length > 0) {
        const size_t take = std::min(length, kChunkSize);
        int outLength = 0;
        if (EVP_EncryptUpdate(ctx_.get(), out, &outLength, in, int(take)) != 1 ||
            size_t(outLength) != take) {
            Fail(failStatus_);
        }
        in += take;
        out += take;
        length -= take;
    }
}

void CfbBatchDecryptor::Decrypt(std::span<const uint8_t> in, uint8_t* out) {
    if (in.empty()) return;
    if (ended_) Fail(failStatus_);
    const size_t blocks = (in.size() + kBlock - 1) / kBlock;
    // The keystream is E(previous_) for block 0, then E(C[i-1]) for the rest, written straight
    // into out. For 40 input bytes, blocks is 3: one block from previous_, then in[0..32)
    // encrypted into out[16..48). That is why out needs room rounded up to whole blocks.
    EncryptBlocks(previous_.data(), kBlock, out);
    EncryptBlocks(in.data(), (blocks - 1) * kBlock, out + kBlock);
    // Whole words where there are, then the bytes of a last partial block.
    size_t i = 0;
    // The memcpy copies avoid any alignment assumption. 40 bytes take 5 words and no single bytes;
    // 20 bytes take 2 words and 4 single bytes.
    for (; i + 8 <= in.size(); i += 8) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, out + i, 8);
        std::memcpy(&b, in.data() + i, 8);
        a ^= b;
        std::memcpy(out + i, &a, 8);
    }
    for (; i < in.size(); ++i) {
        out[i] ^= in[i];
    }
    // A partial block ends the stream, because the next keystream block would need a full
    // ciphertext block. Otherwise the last 16 ciphertext bytes carry over to the next call.
    if (in.size() % kBlock != 0) {
        ended_ = true;
    } else {
        std::copy(in.end() - kBlock, in.end(), previous_.begin());
    }
}

Digest::Digest(const EVP_MD* md, uint32_t failStatus)
    : ctx_(EVP_MD_CTX_new()), failStatus_(failStatus) {
    if (!ctx_ || EVP_DigestInit_ex2(ctx_.get(), md, nullptr) != 1) Fail(failStatus_);
}

void Digest::Update(std::span<const uint8_t> data) {
    while (!data.empty()) {
        const size_t take = std::min(data.size(), kChunkSize);
        // Chunked like the cipher helpers, although EVP_DigestUpdate itself takes a size_t length.
        if (EVP_DigestUpdate(ctx_.get(), data.data(), take) != 1) Fail(failStatus_);
        data = data.subspan(take);
    }
}

size_t Digest::Final(uint8_t* out) {
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out, &length) != 1) Fail(failStatus_);
    return length;
}

size_t CipherStep(const std::string& cipherName, const uint8_t* key, const uint8_t* iv,
                  std::span<const uint8_t> in, uint8_t* out, bool encrypt) {
    const CipherPtr cipher = FetchCipher(cipherName);
    StreamCipher stream(cipher.get(), key, iv, encrypt,
                        encrypt ? ZUZA_E_ENCRYPT_STEP : ZUZA_E_DECRYPT_STEP);
    size_t produced = stream.Update(in, out);
    produced += stream.Final(out + produced);
    // This terminator is why out needs one byte beyond in.size() plus a block. It is not counted
    // in the returned length.
    out[produced] = 0;
    return produced;
}

// Unsalted MD5 on purpose: the Windows suite's files and text blocks hold keys wrapped under
// exactly this password key (see crypto.h). The Coffer header uses PBKDF2 and HKDF instead.
SecretBytes TranscodePassword(std::span<const uint8_t> password, uint32_t keyLength) {
    if (!IsValidKeyLength(keyLength)) Fail(ZUZA_E_KEY_LENGTH);
    const MdPtr md5 = FetchDigest("md5", ZUZA_E_DIGEST);
    Digest digest(md5.get(), ZUZA_E_DIGEST);
    digest.Update(password);
    SecretBytes material(keyLength);
    uint8_t md5Value[EVP_MAX_MD_SIZE];
    const size_t md5Length = digest.Final(md5Value);
    // The MD5 gives 16 bytes, so a 16-byte key is exactly the digest, and a 32-byte key gets bytes
    // 16 to 31 set to 0x01.
    for (size_t i = 0; i < keyLength; ++i) {
        material[i] = i < md5Length ? md5Value[i] : 0x01;
    }
    // The stack copy of the digest is wiped once its bytes are in material.
    platform::WipeContents(md5Value);
    // The material encrypts itself: it is both the key and the plaintext.
    SecretBytes out(keyLength + EVP_MAX_BLOCK_LENGTH + 1);
    const size_t produced = CipherStep(CipherName(keyLength, kModeCfb), material.data(), FixedIv(),
                                       material.span(), out.data(), true);
    out.resize(produced);
    return out;
}

SecretBytes RandomKey(uint32_t keyLength) {
    SecretBytes key(keyLength);
    // RAND_bytes takes an int length. A keyLength of 0 skips the call and returns an empty key.
    if (keyLength > 0 && RAND_bytes(key.data(), int(keyLength)) != 1) Fail(ZUZA_E_RANDOM);
    return key;
}

namespace {

SecretBytes CfbOfKey(std::span<const uint8_t> key, const uint8_t* passwordKey, bool encrypt) {
    // The cipher is chosen by key.size(), so passwordKey is read for that many bytes. Wrapping
    // keeps the length unchanged, so one check serves both directions.
    if (!IsValidKeyLength(int64_t(key.size()))) Fail(ZUZA_E_KEY_LENGTH);
    SecretBytes out(key.size() + EVP_MAX_BLOCK_LENGTH + 1);
    const size_t produced = CipherStep(CipherName(uint32_t(key.size()), kModeCfb), passwordKey,
                                       FixedIv(), key, out.data(), encrypt);
    out.resize(produced);
    return out;
}

}  // namespace

SecretBytes WrapKey(std::span<const uint8_t> key, const uint8_t* passwordKey) {
    return CfbOfKey(key, passwordKey, true);
}

SecretBytes UnwrapKey(std::span<const uint8_t> wrapped, const uint8_t* passwordKey) {
    return CfbOfKey(wrapped, passwordKey, false);
}

Sha1Digest Sha1(std::span<const uint8_t> data, uint32_t failStatus) {
    const MdPtr sha1 = FetchDigest("sha1", failStatus);
    Digest digest(sha1.get(), failStatus);
    digest.Update(data);
    Sha1Digest out{};
    // The returned length is not needed: a SHA-1 digest always fills the 20 bytes of Sha1Digest.
    digest.Final(out.data());
    return out;
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Lengths are compared openly; only the contents go through CRYPTO_memcmp, and two empty spans
    // match without calling it.
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace tarvos::ciphercore

#include "platform/secret.h"
#include "platform/text.h"

namespace tarvos::ciphercore {

SecretBytes TranscodeWidePassword(std::u16string_view password, uint32_t keyLength) {
    // The std::string copy goes to WipeContents as soon as its bytes are in SecretBytes.
    std::string ansi = platform::WideToAnsi(password);
    SecretBytes bytes(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size());
    platform::WipeContents(ansi);
    return TranscodePassword(bytes.span(), keyLength);
}

}  // namespace tarvos::ciphercore
