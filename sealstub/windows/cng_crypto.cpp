/*
 * Implements the stub's cryptography on Windows CNG. AES in ECB mode serves as a bare block
 * function, on which CFB decryption of data and wrapped keys and CFB encryption for the password
 * key are built. SHA-1 gives the running digests, and MD5 is used on the password. CNG handles are
 * owned by small RAII classes, and every failed CNG call throws PayloadFailure with the code
 * chosen when the object was made. PasswordKey hashes the password's ANSI bytes, pads the digest
 * to the key length and encrypts it under itself. UnwrapKey decrypts a wrapped key with the first
 * bytes of a given key.
 */
#include "cng_crypto.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <vector>

#include "decrypt_result.h"

namespace tarvos::sealstub::windows {
namespace {

// AES block size in bytes.
constexpr size_t kBlock = 16;
// Every record, payload and wrapped key uses this IV; AES reads its first 16 bytes.
constexpr char kFixedIv[] = "90472618350917264830571928463051";

// Maps any failing NTSTATUS to a PayloadFailure carrying the caller's result code.
void Check(NTSTATUS status, uint32_t failure) {
    if (!BCRYPT_SUCCESS(status)) throw PayloadFailure{failure};
}

class Algorithm {
public:
    // If opening fails the constructor throws, so the destructor never runs on a null handle.
    Algorithm(const wchar_t* name, uint32_t failure) {
        Check(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0), failure);
    }
    ~Algorithm() { BCryptCloseAlgorithmProvider(handle_, 0); }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// AES-(8·key size) in ECB mode: the block function the CFB steps are built on.
class AesBlocks {
public:
    // The key size selects AES-128, -192 or -256; the chaining mode is set on the provider before
    // the key is made, so the key encrypts in ECB.
    AesBlocks(std::span<const uint8_t> key, uint32_t failure)
        : algorithm_(BCRYPT_AES_ALGORITHM, failure), failure_(failure) {
        Check(
            BCryptSetProperty(algorithm_.get(), BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                              sizeof(BCRYPT_CHAIN_MODE_ECB), 0),
            failure);
        Check(BCryptGenerateSymmetricKey(algorithm_.get(), &key_, nullptr, 0,
                                         const_cast<PUCHAR>(key.data()), ULONG(key.size()), 0),
              failure);
    }
    ~AesBlocks() { BCryptDestroyKey(key_); }
    AesBlocks(const AesBlocks&) = delete;
    AesBlocks& operator=(const AesBlocks&) = delete;

    // Encrypts whole blocks; in and out may be the same buffer.
    void Encrypt(const uint8_t* in, size_t length, uint8_t* out) {
        ULONG written = 0;
        Check(BCryptEncrypt(key_, const_cast<PUCHAR>(in), ULONG(length), nullptr, nullptr, 0, out,
                            ULONG(length), &written, 0),
              failure_);
        if (written != length) throw PayloadFailure{failure_};
    }

private:
    Algorithm algorithm_;
    BCRYPT_KEY_HANDLE key_ = nullptr;
    uint32_t failure_;
};

// CFB decryption in batches: plaintext block i is C[i] XOR E(C[i-1]), with C[-1] the IV, so a
// batch is one ECB encryption of the ciphertext shifted by one block.
class CfbDecryptor final : public DataDecryptor {
public:
    CfbDecryptor(std::span<const uint8_t> key, uint32_t failure) : aes_(key, failure) {
        std::copy_n(reinterpret_cast<const uint8_t*>(kFixedIv), kBlock, previous_.begin());
    }

    // Example with 40 input bytes: blocks = 3, so stream_ holds 48 bytes, the previous block and
    // then the first 32 input bytes. One ECB pass turns these into keystream, and the 40 output
    // bytes are input XOR keystream. Since 40 is not a multiple of 16 the decryptor ends, and any
    // later call throws kResultDamaged. Only the last batch may be partial, and out must have room
    // for in.size() bytes.
    void Decrypt(std::span<const uint8_t> in, uint8_t* out) override {
        if (ended_) throw PayloadFailure{kResultDamaged};
        const size_t blocks = (in.size() + kBlock - 1) / kBlock;
        // An empty batch changes no state.
        if (blocks == 0) return;
        stream_.resize(blocks * kBlock);
        std::copy(previous_.begin(), previous_.end(), stream_.data());
        const size_t shifted = (blocks - 1) * kBlock;
        std::copy_n(in.begin(), shifted, stream_.data() + kBlock);
        aes_.Encrypt(stream_.data(), stream_.size(), stream_.data());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = uint8_t(in[i] ^ stream_[i]);
        if (in.size() % kBlock != 0) {
            ended_ = true;
        } else {
            // The last ciphertext block carries over as feedback, so batches of whole blocks
            // decrypt as one call over their concatenation would.
            std::copy_n(in.end() - kBlock, kBlock, previous_.begin());
        }
    }

private:
    AesBlocks aes_;
    std::array<uint8_t, kBlock> previous_{};
    // Kept as SecretBytes since it holds keystream.
    platform::SecretBytes stream_;
    bool ended_ = false;
};

// Serves as SHA-1 through RunningSha1 or as MD5 through FinalMd5. The finish used must match the
// algorithm, since CNG fails on an output size other than the digest size, and that failure
// throws.
class Hash final : public RunningSha1 {
public:
    Hash(const wchar_t* name, uint32_t failure) : algorithm_(name, failure), failure_(failure) {
        Check(BCryptCreateHash(algorithm_.get(), &hash_, nullptr, 0, nullptr, 0, 0), failure);
    }
    ~Hash() override { BCryptDestroyHash(hash_); }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    void Update(std::span<const uint8_t> data) override {
        Check(BCryptHashData(hash_, const_cast<PUCHAR>(data.data()), ULONG(data.size()), 0),
              failure_);
    }
    Sha1Value Final() override {
        Sha1Value value{};
        Check(BCryptFinishHash(hash_, value.data(), ULONG(value.size()), 0), failure_);
        return value;
    }
    std::array<uint8_t, 16> FinalMd5() {
        std::array<uint8_t, 16> value{};
        Check(BCryptFinishHash(hash_, value.data(), ULONG(value.size()), 0), failure_);
        return value;
    }

private:
    Algorithm algorithm_;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
    uint32_t failure_;
};

// The AES key sizes: 128, 192 and 256 bits.
bool IsValidKeyLength(size_t length) {
    return length == 16 || length == 24 || length == 32;
}

}  // namespace

platform::SecretBytes CngCrypto::UnwrapKey(std::span<const uint8_t> wrapped,
                                           std::span<const uint8_t> key) {
    // Only the first wrapped.size() bytes of key are used; for example, with a 32-byte key and a
    // 16-byte wrapped key, decryption is AES-128 under the key's first 16 bytes.
    if (!IsValidKeyLength(wrapped.size()) || key.size() < wrapped.size()) {
        throw PayloadFailure{kResultBadKeyLength};
    }
    platform::SecretBytes out(wrapped.size() + kBlock);
    // Decrypted in a single batch with a throwaway decryptor, and the buffer is trimmed back to
    // the wrapped length.
    CfbDecryptor(key.first(wrapped.size()), kResultDamaged).Decrypt(wrapped, out.data());
    out.resize(wrapped.size());
    return out;
}

std::unique_ptr<DataDecryptor> CngCrypto::NewDecryptor(std::span<const uint8_t> fileKey) {
    // The file key's length is not checked here; a length AES cannot use makes key creation fail,
    // which throws kResultDamaged.
    return std::make_unique<CfbDecryptor>(fileKey, kResultDamaged);
}

std::unique_ptr<RunningSha1> CngCrypto::NewSha1() {
    return std::make_unique<Hash>(BCRYPT_SHA1_ALGORITHM, kResultDamaged);
}

platform::SecretBytes PasswordKey(std::wstring_view password, uint32_t keyLength) {
    if (!IsValidKeyLength(keyLength)) throw PayloadFailure{kResultBadKeyLength};
    platform::SecretBytes bytes;
    // An empty password hashes zero bytes.
    if (!password.empty()) {
        // The conversion uses the system's ANSI code page, so the same password can give different
        // bytes, and so a different key, under another code page.
        const int length = WideCharToMultiByte(CP_ACP, 0, password.data(), int(password.size()),
                                               nullptr, 0, nullptr, nullptr);
        if (length <= 0) throw PayloadFailure{kResultWrongKey};
        bytes.resize(size_t(length));
        if (WideCharToMultiByte(CP_ACP, 0, password.data(), int(password.size()),
                                reinterpret_cast<char*>(bytes.data()), length, nullptr,
                                nullptr) != length) {
            throw PayloadFailure{kResultWrongKey};
        }
    }
    Hash md5(BCRYPT_MD5_ALGORITHM, kResultCreateFailed);
    md5.Update(bytes.span());
    auto digest = md5.FinalMd5();
    platform::SecretBytes material(keyLength);
    // Example: for a key length of 24, the 16 MD5 bytes are followed by 8 bytes of 0x01; for 16,
    // only the digest is used.
    for (size_t i = 0; i < keyLength; ++i)
        material[i] = i < digest.size() ? digest[i] : 0x01;
    platform::WipeContents(digest);

    // CFB encryption: C[i] = P[i] XOR E(C[i-1]), one block after the other.
    AesBlocks aes(material.span(), kResultCreateFailed);
    platform::SecretBytes key(keyLength);
    std::array<uint8_t, kBlock> feedback{};
    std::copy_n(reinterpret_cast<const uint8_t*>(kFixedIv), kBlock, feedback.begin());
    // Example for a key length of 24: the first pass sets key[0..15] to material XOR E(IV), and
    // those bytes become the feedback; the second pass XORs the first 8 bytes of E(key[0..15])
    // with material[16..23].
    for (size_t at = 0; at < keyLength; at += kBlock) {
        aes.Encrypt(feedback.data(), kBlock, feedback.data());
        const size_t count = std::min(kBlock, size_t(keyLength) - at);
        for (size_t i = 0; i < count; ++i) {
            key[at + i] = uint8_t(material[at + i] ^ feedback[i]);
            feedback[i] = key[at + i];
        }
    }
    // The feedback holds key bytes, so it is wiped before returning.
    platform::WipeContents(feedback);
    return key;
}

}  // namespace tarvos::sealstub::windows
