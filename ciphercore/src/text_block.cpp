/*
 * Encrypts and decrypts data held in memory, either with a key and IV the caller gives
 * (EncryptString, DecryptString) or as a self-contained text block. A block holds a marker, the
 * key length, the SHA-1 of a random file key, that key wrapped under the password key, the data
 * encrypted with the file key under a fixed IV, and the SHA-1 of the plain data. The whole block
 * is then encoded as raw bytes, Base64 or hex. OpenBlock and OpenBlockData undo these steps in
 * reverse: decode, check the marker and key length, unwrap the file key with the transcoded
 * password, compare the key check, then decrypt and compare the digest. Every failure throws
 * through Fail with a status code.
 */
#include "text_block.h"

#include <openssl/evp.h>

#include <cstring>

#include "ciphercore/status.h"
#include "codec.h"
#include "crypto.h"
#include "error.h"
#include "record.h"

namespace tarvos::ciphercore {
namespace {

// Readers accept either marker; EncryptTextBlock writes only kBlockMarker.
constexpr uint32_t kBlockMarker = kMarkerBase | kKindPayload;
constexpr uint32_t kBlockMarkerAlternative = kMarkerBase | kKindFile;
constexpr size_t kKeyCheckOffset = 8;
// Layout: marker at 0–3, key length at 4–7, key check at 8–27, wrapped key from 28. The 48 bytes
// of overhead are those first 28 plus the trailing 20-byte data digest. For example, k = 32 with
// 100 bytes of data gives a 180-byte block.
constexpr size_t kWrappedKeyOffset = 28;
constexpr size_t kBlockOverhead = 48;

std::vector<uint8_t> RunCipher(const std::string& name, const uint8_t* key, const uint8_t* iv,
                               std::span<const uint8_t> in, bool encrypt) {
    // Leaves room for one extra cipher block plus a byte, then shrinks to the count CipherStep
    // reports.
    std::vector<uint8_t> out(in.size() + EVP_MAX_BLOCK_LENGTH + 1);
    out.resize(CipherStep(name, key, iv, in, out.data(), encrypt));
    return out;
}

struct OpenedBlock {
    // The decoded bytes are kept so that OpenBlockData can find the data and digest without
    // decoding again.
    std::vector<uint8_t> decoded;
    SecretBytes fileKey;
    uint32_t keyLength = 0;
};

// Steps every reader of a text block shares: decode, check marker and key length, transcode the
// password and check it opens the wrapped key.
OpenedBlock OpenBlock(std::span<const uint8_t> block, const char* password, int32_t passwordLength,
                      int32_t inputEncoding) {
    OpenedBlock opened;
    opened.decoded = Decode(block, inputEncoding);
    const auto& d = opened.decoded;
    // Eight bytes are the least that holds the marker and the key length.
    if (d.size() < 8) Fail(ZUZA_E_NO_MARKER);
    const uint32_t marker = LoadU32(d.data());
    if (marker != kBlockMarker && marker != kBlockMarkerAlternative) Fail(ZUZA_E_NO_MARKER);
    opened.keyLength = LoadU32(d.data() + 4);
    if (!IsValidKeyLength(opened.keyLength)) Fail(ZUZA_E_KEY_LENGTH);
    // A block too short for its own fields holds nothing that could be checked.
    if (d.size() < opened.keyLength + kBlockOverhead) Fail(ZUZA_E_NO_MARKER);

    // The password becomes a key of keyLength bytes, which unwraps the copy at offset 28.
    const std::vector<uint8_t> passwordKey =
        TranscodeAnsiChecked(password, passwordLength, int32_t(opened.keyLength));
    opened.fileKey =
        UnwrapKey({d.data() + kWrappedKeyOffset, opened.keyLength}, passwordKey.data());
    const Sha1Digest check = Sha1(opened.fileKey.span(), ZUZA_E_DIGEST);
    // A wrong password unwraps to a different key whose SHA-1 differs from the stored check, so it
    // fails here before any data is decrypted.
    if (!SameBytes(check, {d.data() + kKeyCheckOffset, kSha1Size})) Fail(ZUZA_E_WRONG_KEY);
    return opened;
}

// Decrypts the data part and checks it against the stored digest (1603 on a mismatch).
std::vector<uint8_t> OpenBlockData(const OpenedBlock& opened, int32_t mode) {
    const auto& d = opened.decoded;
    // With 180 decoded bytes and k = 32, n = 180 − 32 − 48 = 100. The data then starts at 60 and
    // the digest at 160.
    const size_t n = d.size() - opened.keyLength - kBlockOverhead;
    const uint8_t* data = d.data() + kWrappedKeyOffset + opened.keyLength;
    std::vector<uint8_t> plain = RunCipher(CipherName(opened.keyLength, mode),
                                           opened.fileKey.data(), FixedIv(), {data, n}, false);
    // The digest covers the plaintext, as EncryptTextBlock computes it before encrypting.
    const Sha1Digest digest = Sha1(plain, ZUZA_E_BLOCK_DIGEST);
    if (!SameBytes(digest, {data + n, kSha1Size})) Fail(ZUZA_E_BLOCK_DIGEST);
    return plain;
}

}  // namespace

EncodedResult Encode(std::span<const uint8_t> raw, int32_t encoding) {
    EncodedResult result;
    // reportedLength is the byte count for raw and Base64, and one more than the text length for
    // hex. An unknown encoding fails with ZUZA_E_MEMORY.
    switch (encoding) {
        case kEncodingRaw:
            result.bytes.assign(raw.begin(), raw.end());
            result.reportedLength = uint32_t(raw.size());
            break;
        case kEncodingBase64: {
            const std::string text = Base64Encode(raw);
            result.bytes.assign(text.begin(), text.end());
            result.reportedLength = uint32_t(text.size());
            break;
        }
        case kEncodingHex: {
            const std::string text = HexEncode(raw);
            result.bytes.assign(text.begin(), text.end());
            result.reportedLength = uint32_t(text.size() + 1);
            break;
        }
        default:
            Fail(ZUZA_E_MEMORY);
    }
    return result;
}

std::vector<uint8_t> Decode(std::span<const uint8_t> input, int32_t encoding) {
    // Base64 and hex input are read as text; raw input is copied as it is.
    const std::span<const char> text(reinterpret_cast<const char*>(input.data()), input.size());
    switch (encoding) {
        case kEncodingRaw:
            return {input.begin(), input.end()};
        case kEncodingBase64:
            return Base64Decode(text);
        case kEncodingHex:
            return HexDecode(text);
        default:
            Fail(ZUZA_E_MEMORY);
    }
}

std::vector<uint8_t> TranscodeAnsiChecked(const char* password, int32_t passwordLength,
                                          int32_t keyLength) {
    if (password == nullptr) Fail(ZUZA_E_NULL_PASSWORD);
    // Negative lengths are refused before the size_t cast. Because the length must equal strlen, a
    // password with an embedded zero byte is refused too.
    if (passwordLength < 0 || std::strlen(password) != size_t(passwordLength)) {
        Fail(ZUZA_E_PASSWORD_LENGTH);
    }
    if (!IsValidKeyLength(keyLength)) Fail(ZUZA_E_KEY_LENGTH);
    const SecretBytes key = TranscodePassword(
        {reinterpret_cast<const uint8_t*>(password), size_t(passwordLength)}, uint32_t(keyLength));
    return {key.span().begin(), key.span().end()};
}

EncodedResult EncryptString(std::span<const uint8_t> data, const uint8_t* key, int32_t keyLength,
                            int32_t mode, const uint8_t* iv, int32_t outputEncoding) {
    if (key == nullptr) Fail(ZUZA_E_NULL_PASSWORD);
    if (iv == nullptr) Fail(ZUZA_E_NULL_INPUT);
    // Produces bare cipher output, with no marker, key check or digest; only the encoding is
    // applied.
    const std::vector<uint8_t> encrypted =
        RunCipher(CipherName(uint32_t(keyLength), mode), key, iv, data, true);
    return Encode(encrypted, outputEncoding);
}

EncodedResult DecryptString(std::span<const uint8_t> data, const uint8_t* key, int32_t keyLength,
                            int32_t inputEncoding, int32_t mode, const uint8_t* iv,
                            int32_t outputEncoding) {
    if (key == nullptr) Fail(ZUZA_E_NULL_PASSWORD);
    if (iv == nullptr) Fail(ZUZA_E_NULL_INPUT);
    // The input is decoded first, and the output encoding is applied to the plaintext.
    const std::vector<uint8_t> decoded = Decode(data, inputEncoding);
    const std::vector<uint8_t> plain =
        RunCipher(CipherName(uint32_t(keyLength), mode), key, iv, decoded, false);
    return Encode(plain, outputEncoding);
}

EncodedResult EncryptTextBlock(std::span<const uint8_t> data, const uint8_t* passwordKey,
                               int32_t keyLength, int32_t mode, int32_t outputEncoding,
                               ZUZA_CTX* context) {
    if (!IsValidKeyLength(keyLength)) Fail(ZUZA_E_KEY_LENGTH);
    if (passwordKey == nullptr) Fail(ZUZA_E_NULL_PASSWORD);
    const auto k = uint32_t(keyLength);
    // Sized up front as n + k + 48, with every field then written at its fixed offset.
    std::vector<uint8_t> block(data.size() + k + kBlockOverhead);
    StoreU32(block.data(), kBlockMarker);
    StoreU32(block.data() + 4, k);

    const SecretBytes fileKey = RandomKey(k);
    SecretBytes wrapped;
    try {
        wrapped = WrapKey(fileKey.span(), passwordKey);
    } catch (const CipherError&) {
        // Any wrap failure is reported under this one code.
        Fail(ZUZA_E_ENCRYPT_STEP);
    }
    const Sha1Digest check = Sha1(fileKey.span(), ZUZA_E_DIGEST);
    // The context is optional; it only receives the parameters.
    if (context != nullptr) {
        context->keyLength = k;
        context->mode = uint32_t(mode);
        context->outputEncoding = uint32_t(outputEncoding);
    }
    std::memcpy(block.data() + kKeyCheckOffset, check.data(), kSha1Size);
    std::memcpy(block.data() + kWrappedKeyOffset, wrapped.data(), k);

    std::vector<uint8_t> encrypted;
    try {
        encrypted = RunCipher(CipherName(k, kModeCfb), fileKey.data(), FixedIv(), data, true);
    } catch (const CipherError&) {
        Fail(ZUZA_E_BLOCK_ENCRYPT);
    }
    // CFB adds no padding, so the cipher output is exactly data.size() bytes.
    std::memcpy(block.data() + kWrappedKeyOffset + k, encrypted.data(), data.size());
    const Sha1Digest digest = Sha1(data, ZUZA_E_DIGEST);
    std::memcpy(block.data() + kWrappedKeyOffset + k + data.size(), digest.data(), kSha1Size);
    return Encode(block, outputEncoding);
}

EncodedResult DecryptTextBlock(std::span<const uint8_t> block, const char* password,
                               int32_t passwordLength, int32_t mode, int32_t inputEncoding,
                               int32_t outputEncoding) {
    // A wrong password throws inside OpenBlock, before any data is decrypted.
    const OpenedBlock opened = OpenBlock(block, password, passwordLength, inputEncoding);
    return Encode(OpenBlockData(opened, mode), outputEncoding);
}

bool CheckTextBlock(std::span<const uint8_t> block, const char* password, int32_t passwordLength,
                    int32_t mode, int32_t inputEncoding, bool keyOnly) {
    const OpenedBlock opened = OpenBlock(block, password, passwordLength, inputEncoding);
    // keyOnly checks the password against the key check alone.
    if (keyOnly) return true;
    try {
        OpenBlockData(opened, mode);
    } catch (const CipherError& e) {
        // A digest mismatch is reported as a wrong key; every other error is rethrown unchanged.
        if (e.status() == ZUZA_E_BLOCK_DIGEST) Fail(ZUZA_E_WRONG_KEY);
        throw;
    }
    return true;
}

}  // namespace tarvos::ciphercore
