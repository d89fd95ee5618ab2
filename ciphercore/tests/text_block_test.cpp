// Password encryption of memory: strings under the caller's key and IV, and self-contained text
// blocks, both checked bit for bit against the openssl tool, in every encoding, with damaged and
// truncated input.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "file_fixture.h"
#include "testing/openssl_tool.h"
#include "testing/temp_machine_root.h"

namespace tarvos::ciphercore::test {
namespace {

using tarvos::testing::OpensslCipher;
using tarvos::testing::OpensslDigest;
using tarvos::testing::RunOpenssl;
using tarvos::testing::ToHex;

using Bytes = std::vector<uint8_t>;

// Deleter that returns blocks through ZUZA_FreeMemory, so every block the exports hand out is
// released by the library's own release call and never by delete.
struct BlockFree {
    void operator()(void* p) const { ZUZA_FreeMemory(p); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

// The 16-byte IV the tests expect text blocks to use for both the wrapped key and the data,
// whatever IV the caller passes; the openssl checks below decrypt with it.
const Bytes kFixedIv16(reinterpret_cast<const uint8_t*>("9047261835091726"),
                       reinterpret_cast<const uint8_t*>("9047261835091726") + 16);
// Indexed by the mode number the exports take (0 ecb, 1 cfb, 2 cbc, 3 ofb), and OpensslString
// builds the openssl cipher name from it, so the order must follow that numbering.
const char* const kModeNames[] = {"ecb", "cfb", "cbc", "ofb"};

// Gives deterministic bytes from the fixture's Pattern, so the same size and seed yield the same
// plain text, key or IV on every run.
Bytes PatternBytes(size_t size, uint32_t seed) {
    const std::string s = Pattern(size, seed);
    return {s.begin(), s.end()};
}

// Reads a 4-byte header field in host byte order; at + 4 must lie within the vector.
uint32_t U32(const Bytes& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Overwrites a 4-byte field in place, in host byte order, which is how the damage cases plant a
// bad marker or key length.
void PutU32(Bytes& bytes, size_t at, uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
}

// Copies n bytes starting at at; at + n must not pass the end, which the tests keep by slicing
// only within a block's known layout.
Bytes Slice(const Bytes& bytes, size_t at, size_t n) {
    return {bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + n)};
}

// A block handed out by an export: the reported number of bytes, and whether they end in a zero
// byte (the reported length of a hex text counts it, the others leave it after the end).
struct Result {
    // Only the reported length is copied, so for raw and Base64 the terminator after the end is
    // not part of bytes.
    Bytes bytes;
    // Preset to 99 so that a status the export never wrote cannot pass for ZUZA_OK.
    uint32_t status = 99;
    // True only when the export returned a non-null block; bytes and terminated are filled only in
    // that case.
    bool ok = false;
    bool terminated = false;
};

// Takes ownership at once so the block is freed on every path. For hex (encoding 2) the reported
// length counts the zero, so the last counted byte is checked, guarded by length > 0; for example,
// hex of 3 raw bytes reports 7 with byte 6 being zero. Other encodings are checked at index
// length, one byte past what was counted.
Result Take(uint8_t* raw, uint32_t length, uint32_t status, int32_t encoding) {
    Block block(raw);
    Result result;
    result.status = status;
    result.ok = block != nullptr;
    if (block) {
        result.bytes.assign(block.get(), block.get() + length);
        result.terminated =
            encoding == 2 ? length > 0 && block.get()[length - 1] == 0 : block.get()[length] == 0;
    }
    return result;
}

// An empty vector's data() may be null, and the exports refuse null data with ZUZA_E_NULL_INPUT,
// so empty input gets a real pointer; with length 0 it is never read.
const uint8_t* DataOf(const Bytes& bytes) {
    static const uint8_t kNothing = 0;
    return bytes.empty() ? &kNothing : bytes.data();
}

// What an encoding makes of raw bytes, as long as the length the caller is told: Base64 from the
// export tested in codec_test, hex with its terminator counted.
Bytes Encoded(const Bytes& raw, int32_t encoding) {
    // Encoding numbers follow the exports: 0 raw, 1 Base64, 2 hex; any other value falls to raw
    // here.
    switch (encoding) {
        case 1: {
            uint32_t length = 0;
            uint32_t status = 0;
            std::unique_ptr<char, BlockFree> text(
                ZUZA_Base64Encode(DataOf(raw), uint32_t(raw.size()), &length, &status));
            // A failed Base64 export yields an empty vector, so the comparison that uses it fails
            // instead of crashing.
            return text ? Bytes(text.get(), text.get() + length) : Bytes{};
        }
        case 2: {
            const std::string hex = ToHex(raw);
            Bytes out(hex.begin(), hex.end());
            // The zero is appended because a hex export counts its terminator; 2 raw bytes become
            // 4 digits plus the zero, 5 in all.
            out.push_back(0);
            return out;
        }
        default:
            return raw;
    }
}

// root_ is a member, so it is built before each test body runs and torn down after it.
class MemoryCipherTest : public ::testing::Test {
protected:
    tarvos::testing::TempMachineRoot root_;
};

// ---------------------------------------------------------------------------------------------
// Strings

Result EncryptString(const Bytes& data, const Bytes& key, int32_t mode, const Bytes& iv,
                     int32_t encoding) {
    // Preset filler; Take reads length only when the export returns a block.
    uint32_t length = 0xEEEEEEEE;
    uint32_t status = 99;
    uint8_t* out = ZUZA_PasswordEncryptStringA(DataOf(data), uint32_t(data.size()), key.data(),
                                               int32_t(key.size()), &length, mode, iv.data(),
                                               encoding, &status);
    return Take(out, length, status, encoding);
}

Result DecryptString(const Bytes& data, const Bytes& key, int32_t inputEncoding, int32_t mode,
                     const Bytes& iv, int32_t outputEncoding) {
    uint32_t length = 0xEEEEEEEE;
    uint32_t status = 99;
    uint8_t* out = ZUZA_PasswordDecryptStringA(DataOf(data), uint32_t(data.size()), key.data(),
                                               int32_t(key.size()), &length, inputEncoding, mode,
                                               iv.data(), outputEncoding, &status);
    return Take(out, length, status, outputEncoding);
}

// The openssl tool's answer: ECB and CBC with its default PKCS padding, CFB and OFB as streams.
Bytes OpensslString(int32_t mode, const Bytes& key, const Bytes& iv, const Bytes& data) {
    // For example, a 24-byte key in mode 2 gives "aes-192-cbc".
    const std::string cipher = "aes-" + std::to_string(8 * key.size()) + "-" + kModeNames[mode];
    switch (mode) {
        case 0:
            // ECB takes no IV. openssl enc with a raw -K key pads by default, which matches the
            // padded lengths checked below.
            return RunOpenssl("enc -" + cipher + " -K " + ToHex(key), data);
        case 2:
            return RunOpenssl("enc -" + cipher + " -K " + ToHex(key) + " -iv " + ToHex(iv), data);
        default:
            // CFB and OFB go through the helper unpadded, so the output is as long as the input.
            return OpensslCipher(cipher, key, iv, data);
    }
}

using StringCipherTest = MemoryCipherTest;

TEST_F(StringCipherTest, EveryModeAndKeyLengthMatchesTheOpensslTool) {
    // The caller's IV, not the fixed one of files and blocks.
    const Bytes iv = PatternBytes(16, 77);
    for (int32_t mode = 0; mode <= 3; ++mode) {
        for (size_t k : {16u, 24u, 32u}) {
            const Bytes key = PatternBytes(k, uint32_t(k));
            // Up to past the 32 KiB steps the cipher is fed in.
            for (size_t size : {0u, 1u, 16u, 37u, 32768u, 70001u}) {
                SCOPED_TRACE(std::string(kModeNames[mode]) + " key " + std::to_string(k) +
                             " bytes " + std::to_string(size));
                const Bytes plain = PatternBytes(size, uint32_t(size + 5));
                const Result cipher = EncryptString(plain, key, mode, iv, 0);
                ASSERT_TRUE(cipher.ok) << cipher.status;
                EXPECT_EQ(cipher.status, ZUZA_OK);
                // Even raw output has a zero byte after the reported length.
                EXPECT_TRUE(cipher.terminated);
                const bool padded = mode == 0 || mode == 2;
                // PKCS padding always adds 1 to 16 bytes: 37 gives 48, 16 gives 32 and 0 gives 16.
                // The stream modes keep the size.
                EXPECT_EQ(cipher.bytes.size(), padded ? 16 * (size / 16 + 1) : size);
                EXPECT_EQ(cipher.bytes, OpensslString(mode, key, iv, plain));

                const Result back = DecryptString(cipher.bytes, key, 0, mode, iv, 0);
                ASSERT_TRUE(back.ok) << back.status;
                EXPECT_EQ(back.bytes, plain);
                EXPECT_TRUE(back.terminated);
            }
        }
    }
}

TEST_F(StringCipherTest, RoundTripsInEveryEncoding) {
    const Bytes iv = PatternBytes(16, 3);
    const Bytes plain = PatternBytes(45, 9);
    for (int32_t mode = 0; mode <= 3; ++mode) {
        for (size_t k : {16u, 24u, 32u}) {
            const Bytes key = PatternBytes(k, uint32_t(k + 1));
            // The raw reference cipher text. Key and IV are fixed, so each encoded form must equal
            // this text run through Encoded.
            const Bytes raw = EncryptString(plain, key, mode, iv, 0).bytes;
            for (int32_t in = 0; in <= 2; ++in) {
                SCOPED_TRACE(std::string(kModeNames[mode]) + " key " + std::to_string(k) +
                             " encoding " + std::to_string(in));
                const Result cipher = EncryptString(plain, key, mode, iv, in);
                ASSERT_TRUE(cipher.ok) << cipher.status;
                // Encoded includes the hex terminator, so this matches the length the export
                // reports for hex.
                EXPECT_EQ(cipher.bytes, Encoded(raw, in));
                EXPECT_TRUE(cipher.terminated);
                // Any input encoding must decrypt into any output encoding, all nine pairs per
                // mode and key.
                for (int32_t out = 0; out <= 2; ++out) {
                    const Result back = DecryptString(cipher.bytes, key, in, mode, iv, out);
                    ASSERT_TRUE(back.ok) << "output encoding " << out << ": " << back.status;
                    EXPECT_EQ(back.status, ZUZA_OK);
                    EXPECT_EQ(back.bytes, Encoded(plain, out)) << "output encoding " << out;
                }
            }
        }
    }
}

TEST_F(StringCipherTest, RefusalsReturnNullWithTheirStatus) {
    const Bytes key = PatternBytes(24, 1);
    const Bytes iv = PatternBytes(16, 2);
    const Bytes text = {'a', 'b', 'c', 'd'};
    // Each row is one call that must return null; the row sets the direction, whether data is
    // null, the mode, the encodings and the expected status. Unknown encodings are refused with
    // ZUZA_E_MEMORY.
    struct Case {
        const char* what;
        bool decrypt;
        bool nullData;
        int32_t mode;
        int32_t inputEncoding;
        int32_t outputEncoding;
        uint32_t status;
    } cases[] = {
        {"encrypt: mode 4", false, false, 4, 0, 0, ZUZA_E_CIPHER_NAME},
        {"encrypt: mode -1", false, false, -1, 0, 0, ZUZA_E_CIPHER_NAME},
        {"encrypt: output encoding 3", false, false, 1, 0, 3, ZUZA_E_MEMORY},
        {"encrypt: output encoding -1", false, false, 1, 0, -1, ZUZA_E_MEMORY},
        {"encrypt: null data", false, true, 1, 0, 0, ZUZA_E_NULL_INPUT},
        {"decrypt: mode 4", true, false, 4, 0, 0, ZUZA_E_CIPHER_NAME},
        {"decrypt: input encoding 3", true, false, 1, 3, 0, ZUZA_E_MEMORY},
        {"decrypt: output encoding 3", true, false, 1, 0, 3, ZUZA_E_MEMORY},
        {"decrypt: null data", true, true, 1, 0, 0, ZUZA_E_NULL_INPUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t length = 0;
        uint32_t status = 0;
        // The length stays 4 even with null data, so the refusal comes from the pointer alone.
        const uint8_t* data = c.nullData ? nullptr : text.data();
        // The argument order differs: decryption takes the input encoding before the mode, while
        // encryption takes the mode first.
        Block out(c.decrypt ? ZUZA_PasswordDecryptStringA(data, 4, key.data(), 24, &length,
                                                          c.inputEncoding, c.mode, iv.data(),
                                                          c.outputEncoding, &status)
                            : ZUZA_PasswordEncryptStringA(data, 4, key.data(), 24, &length, c.mode,
                                                          iv.data(), c.outputEncoding, &status));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(status, c.status);
    }

    // Padded modes cannot decrypt a cipher text cut off inside a block.
    const Result cipher = EncryptString(PatternBytes(20, 4), key, 2, iv, 0);
    ASSERT_TRUE(cipher.ok);
    const Result cut = DecryptString(Slice(cipher.bytes, 0, 31), key, 0, 2, iv, 0);
    EXPECT_FALSE(cut.ok);
    EXPECT_NE(cut.status, ZUZA_OK);
}

TEST_F(StringCipherTest, ANonDigitInHexCipherTextChangesOnlyItsOwnByte) {
    const Bytes key = PatternBytes(16, 8);
    const Bytes iv = PatternBytes(16, 9);
    const Bytes plain = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    // Uses mode 1 (CFB) with hex output; 11 bytes become 22 digits plus the counted zero, 23 in
    // all.
    Result cipher = EncryptString(plain, key, 1, iv, 2);
    ASSERT_TRUE(cipher.ok);
    ASSERT_EQ(cipher.bytes.size(), 2 * plain.size() + 1);
    // Raw byte 3 of the same cipher text, which is the same because key and IV are unchanged.
    const uint8_t original = EncryptString(plain, key, 1, iv, 0).bytes[3];

    cipher.bytes[6] = 'x';  // the high digit of byte 3
    ::testing::internal::CaptureStdout();
    const Result back = DecryptString(cipher.bytes, key, 2, 1, iv, 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(back.ok) << back.status;
    EXPECT_EQ(printed, "ctoi: error nonnumeric character\n");

    // CFB: the plaintext byte is the cipher byte XOR the same key stream byte.
    const auto replaced = uint8_t(16 * 255 + (original & 0x0f));
    Bytes expected = plain;
    // All 11 bytes lie in the first CFB segment, whose key stream comes from the IV alone, so
    // changing one cipher byte flips only the matching plain byte, by the XOR of the old and new
    // cipher bytes.
    expected[3] = uint8_t(plain[3] ^ original ^ replaced);
    EXPECT_EQ(back.bytes, expected);
}

// ---------------------------------------------------------------------------------------------
// Text blocks

Result EncryptBlock(const Bytes& data, const Bytes& passwordKey, int32_t encoding, int32_t mode = 1,
                    const uint8_t* iv = nullptr, ZUZA_CTX* context = nullptr) {
    uint32_t length = 0xEEEEEEEE;
    uint32_t status = 99;
    // With a context the Strat variant is called, which also fills the context; mode and iv are
    // passed through either way.
    uint8_t* out =
        context ? ZUZA_PasswordEncryptTextBlockStrat(
                      DataOf(data), uint32_t(data.size()), passwordKey.data(),
                      int32_t(passwordKey.size()), &length, mode, iv, encoding, context, &status)
                : ZUZA_PasswordEncryptTextBlock(DataOf(data), uint32_t(data.size()),
                                                passwordKey.data(), int32_t(passwordKey.size()),
                                                &length, mode, iv, encoding, &status);
    return Take(out, length, status, encoding);
}

Result DecryptBlock(const Bytes& block, const char* password, int32_t mode = 1,
                    int32_t inputEncoding = 0, int32_t outputEncoding = 0,
                    int32_t passwordLength = -1) {
    uint32_t length = 0xEEEEEEEE;
    uint32_t status = 99;
    // A length of -1 means the password's own strlen. An explicit length lets a case pass a
    // mismatched one, and a null password keeps the given length.
    if (passwordLength < 0 && password != nullptr) passwordLength = int32_t(std::strlen(password));
    uint8_t* out = ZUZA_PasswordDecryptTextBlock(DataOf(block), uint32_t(block.size()), password,
                                                 passwordLength, &length, mode, inputEncoding, 0,
                                                 outputEncoding, &status);
    return Take(out, length, status, outputEncoding);
}

struct Checked {
    // Preset to -1 so that a result the check never wrote is neither 0 nor 1.
    int32_t result = -1;
    uint32_t status = 99;
};

// keyOnly is handed over unchanged; the flag test shows that only its low byte decides between the
// key check alone and the full check.
Checked CheckBlock(const Bytes& block, const char* password, int32_t keyOnly, int32_t mode = 1,
                   int32_t inputEncoding = 0, int32_t passwordLength = -1) {
    Checked c;
    if (passwordLength < 0 && password != nullptr) passwordLength = int32_t(std::strlen(password));
    c.result =
        ZUZA_CheckEncryptedTextBlock(DataOf(block), uint32_t(block.size()), password,
                                     passwordLength, mode, inputEncoding, 0, &c.status, keyOnly);
    return c;
}

using TextBlockTest = MemoryCipherTest;

TEST_F(TextBlockTest, LayoutIsBitExactAgainstTheOpensslTool) {
    for (int32_t k : {16, 24, 32}) {
        const Bytes passwordKey = PasswordKey("block password", k);
        const std::string cfb = "aes-" + std::to_string(8 * k) + "-cfb";
        for (size_t n : {0u, 1u, 100u, 70001u}) {
            SCOPED_TRACE("key " + std::to_string(k) + " bytes " + std::to_string(n));
            const Bytes plain = PatternBytes(n, uint32_t(n + 11));
            // The caller's mode and IV play no part: a block is always CFB with the fixed IV.
            const Bytes callerIv = PatternBytes(16, 12);
            // Preset with nonzero content so the checks below see what the Strat variant wrote
            // into it.
            ZUZA_CTX context{0, 0, 99};
            const Result block = EncryptBlock(plain, passwordKey, 0, 3, callerIv.data(), &context);
            ASSERT_TRUE(block.ok) << block.status;
            EXPECT_EQ(block.status, ZUZA_OK);
            // The context reports the key length and echoes the caller's mode 3, even though the
            // data is CFB.
            EXPECT_EQ(context.keyLength, uint32_t(k));
            EXPECT_EQ(context.mode, 3u);
            EXPECT_EQ(context.outputEncoding, 0u);

            const Bytes& b = block.bytes;
            const auto K = size_t(k);
            // 4 marker + 4 key length + 20 SHA-1 of the file key + K wrapped key + n data + 20
            // SHA-1 of the plain text makes n + K + 48; for K 16 and n 100 that is 164.
            ASSERT_EQ(b.size(), n + K + 48);
            EXPECT_EQ(U32(b, 0), 0xF8EBD601u);
            EXPECT_EQ(U32(b, 4), uint32_t(k));
            // The wrapped file key at 28..28+K is unwrapped with the password key under CFB and
            // the fixed IV.
            const Bytes fileKey =
                OpensslCipher(cfb, passwordKey, kFixedIv16, Slice(b, 28, K), false);
            EXPECT_EQ(Slice(b, 8, 20), OpensslDigest("sha1", fileKey));
            EXPECT_EQ(OpensslCipher(cfb, fileKey, kFixedIv16, Slice(b, 28 + K, n), false), plain);
            // The trailing digest is taken over the plain text, not the cipher text.
            EXPECT_EQ(Slice(b, 28 + K + n, 20), OpensslDigest("sha1", plain));

            // Every block has its own file key.
            const Result again = EncryptBlock(plain, passwordKey, 0, 2, callerIv.data());
            ASSERT_TRUE(again.ok);
            // Differing wrapped keys under one password key show that a fresh file key is drawn
            // per block.
            EXPECT_NE(Slice(again.bytes, 28, K), Slice(b, 28, K));
            EXPECT_EQ(DecryptBlock(again.bytes, "block password").bytes, plain);

            const Result opened = DecryptBlock(b, "block password");
            ASSERT_TRUE(opened.ok) << opened.status;
            EXPECT_EQ(opened.status, ZUZA_OK);
            EXPECT_EQ(opened.bytes, plain);
            EXPECT_TRUE(opened.terminated) << "even an empty result is a zero-terminated block";
        }
    }
}

TEST_F(TextBlockTest, RoundTripsInEveryEncoding) {
    const Bytes plain = PatternBytes(50, 21);
    for (int32_t k : {16, 24, 32}) {
        const Bytes passwordKey = PasswordKey("pw", k);
        // For example, 50 + 16 + 48 gives 114 raw bytes.
        const size_t rawLength = plain.size() + size_t(k) + 48;
        for (int32_t in = 0; in <= 2; ++in) {
            SCOPED_TRACE("key " + std::to_string(k) + " encoding " + std::to_string(in));
            ZUZA_CTX context{};
            const Result block = EncryptBlock(plain, passwordKey, in, 0, nullptr, &context);
            ASSERT_TRUE(block.ok) << block.status;
            EXPECT_EQ(context.outputEncoding, uint32_t(in));
            // Base64 is 4 * ceil(raw / 3), so 114 gives 152; hex is 2 * 114 + 1 = 229 counting its
            // terminator.
            const size_t expectedLength[] = {rawLength, 4 * ((rawLength + 2) / 3),
                                             2 * rawLength + 1};
            EXPECT_EQ(block.bytes.size(), expectedLength[in]);
            for (int32_t out = 0; out <= 2; ++out) {
                // Mode 1 is used because blocks are always CFB; any output encoding must work.
                const Result opened = DecryptBlock(block.bytes, "pw", 1, in, out);
                ASSERT_TRUE(opened.ok) << "output encoding " << out << ": " << opened.status;
                EXPECT_EQ(opened.bytes, Encoded(plain, out)) << "output encoding " << out;
            }
            EXPECT_EQ(CheckBlock(block.bytes, "pw", 0, 1, in).result, 1);
        }
    }
}

TEST_F(TextBlockTest, DamageAndWrongArgumentsAreTold) {
    const Bytes plain = PatternBytes(40, 31);
    const Result good = EncryptBlock(plain, PasswordKey("pw", 24), 0);
    ASSERT_TRUE(good.ok);
    using Damage = std::function<void(Bytes&)>;
    const Damage none = [](Bytes&) {};
    // Here 28 + 23 is the last byte of the wrapped key, 28 + 24 + 39 the last data byte, and
    // back() the last byte of the data digest. Damage past the key leaves the key check passing,
    // so decryption reports ZUZA_E_BLOCK_DIGEST, the full check reports ZUZA_E_WRONG_KEY, and the
    // key-only check accepts. The marker ending 02 is accepted like 01.
    struct Case {
        const char* what;
        Damage damage;
        const char* password;
        int32_t passwordLength;  // -1: its own length
        int32_t mode;
        uint32_t decryptStatus;
        // Expected result and status of the full check (flag 0); keyOnly holds those for flag 1.
        Checked full;
        Checked keyOnly;
    } cases[] = {
        {"intact", none, "pw", -1, 1, ZUZA_OK, {1, ZUZA_OK}, {1, ZUZA_OK}},
        {"marker of an encrypted file",
         [](Bytes& b) { PutU32(b, 0, 0xF8EBD602); },
         "pw",
         -1,
         1,
         ZUZA_OK,
         {1, ZUZA_OK},
         {1, ZUZA_OK}},
        {"marker F8EBD603",
         [](Bytes& b) { PutU32(b, 0, 0xF8EBD603); },
         "pw",
         -1,
         1,
         ZUZA_E_NO_MARKER,
         {0, ZUZA_E_NO_MARKER},
         {0, ZUZA_E_NO_MARKER}},
        {"marker F9EBD601",
         [](Bytes& b) { PutU32(b, 0, 0xF9EBD601); },
         "pw",
         -1,
         1,
         ZUZA_E_NO_MARKER,
         {0, ZUZA_E_NO_MARKER},
         {0, ZUZA_E_NO_MARKER}},
        {"key length 20",
         [](Bytes& b) { PutU32(b, 4, 20); },
         "pw",
         -1,
         1,
         ZUZA_E_KEY_LENGTH,
         {0, ZUZA_E_KEY_LENGTH},
         {0, ZUZA_E_KEY_LENGTH}},
        {"key length 0",
         [](Bytes& b) { PutU32(b, 4, 0); },
         "pw",
         -1,
         1,
         ZUZA_E_KEY_LENGTH,
         {0, ZUZA_E_KEY_LENGTH},
         {0, ZUZA_E_KEY_LENGTH}},
        {"wrong password",
         none,
         "Pw",
         -1,
         1,
         ZUZA_E_WRONG_KEY,
         {0, ZUZA_E_WRONG_KEY},
         {0, ZUZA_E_WRONG_KEY}},
        {"key check damaged",
         [](Bytes& b) { b[8] ^= 1; },
         "pw",
         -1,
         1,
         ZUZA_E_WRONG_KEY,
         {0, ZUZA_E_WRONG_KEY},
         {0, ZUZA_E_WRONG_KEY}},
        {"wrapped key damaged",
         [](Bytes& b) { b[28 + 23] ^= 0x80; },
         "pw",
         -1,
         1,
         ZUZA_E_WRONG_KEY,
         {0, ZUZA_E_WRONG_KEY},
         {0, ZUZA_E_WRONG_KEY}},
        {"data damaged",
         [](Bytes& b) { b[28 + 24 + 39] ^= 0x01; },
         "pw",
         -1,
         1,
         ZUZA_E_BLOCK_DIGEST,
         {0, ZUZA_E_WRONG_KEY},
         {1, ZUZA_OK}},
        {"data digest damaged",
         [](Bytes& b) { b.back() ^= 0x01; },
         "pw",
         -1,
         1,
         ZUZA_E_BLOCK_DIGEST,
         {0, ZUZA_E_WRONG_KEY},
         {1, ZUZA_OK}},
        {"OFB instead of CFB",
         none,
         "pw",
         -1,
         3,
         ZUZA_E_BLOCK_DIGEST,
         {0, ZUZA_E_WRONG_KEY},
         {1, ZUZA_OK}},
        {"password length not its own",
         none,
         "pw",
         1,
         1,
         ZUZA_E_PASSWORD_LENGTH,
         {0, ZUZA_E_PASSWORD_LENGTH},
         {0, ZUZA_E_PASSWORD_LENGTH}},
        {"null password",
         none,
         nullptr,
         0,
         1,
         ZUZA_E_NULL_PASSWORD,
         {0, ZUZA_E_NULL_PASSWORD},
         {0, ZUZA_E_NULL_PASSWORD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = good.bytes;
        c.damage(block);
        const Result opened = DecryptBlock(block, c.password, c.mode, 0, 0, c.passwordLength);
        EXPECT_EQ(opened.status, c.decryptStatus);
        // Decryption returns a block exactly when it succeeds.
        EXPECT_EQ(opened.ok, c.decryptStatus == ZUZA_OK);
        if (opened.ok) {
            EXPECT_EQ(opened.bytes, plain);
        }

        const Checked full = CheckBlock(block, c.password, 0, c.mode, 0, c.passwordLength);
        EXPECT_EQ(full.result, c.full.result) << "full check";
        EXPECT_EQ(full.status, c.full.status) << "full check";
        const Checked keyOnly = CheckBlock(block, c.password, 1, c.mode, 0, c.passwordLength);
        EXPECT_EQ(keyOnly.result, c.keyOnly.result) << "key-only check";
        EXPECT_EQ(keyOnly.status, c.keyOnly.status) << "key-only check";
    }

    // Encoding 3 is refused with ZUZA_E_MEMORY on both the input and the output side.
    Result refused = DecryptBlock(good.bytes, "pw", 1, 3, 0);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, ZUZA_E_MEMORY) << "unknown input encoding";
    refused = DecryptBlock(good.bytes, "pw", 1, 0, 3);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, ZUZA_E_MEMORY) << "unknown output encoding";
}

TEST_F(TextBlockTest, OnlyTheLowByteOfTheKeyOnlyFlagCounts) {
    Bytes block = EncryptBlock(PatternBytes(30, 41), PasswordKey("pw", 16), 0).bytes;
    ASSERT_FALSE(block.empty());
    // 28 + 16 + 5 is the sixth data byte under a 16-byte key; the key check stays intact, so only
    // the full check can fail.
    block[28 + 16 + 5] ^= 0x10;  // damage the data
    // Only the low byte counts: 0x100 and 0x7fffff00 have low byte 0 and run the full check, which
    // fails. 0x80, 0x101 and -1 (low byte 0xFF) are nonzero and run the key-only check, which
    // passes.
    struct Case {
        int32_t flag;
        int32_t result;
        uint32_t status;
    } cases[] = {
        {0, 0, ZUZA_E_WRONG_KEY}, {0x100, 0, ZUZA_E_WRONG_KEY}, {0x7fffff00, 0, ZUZA_E_WRONG_KEY},
        {1, 1, ZUZA_OK},          {0x80, 1, ZUZA_OK},           {0x101, 1, ZUZA_OK},
        {-1, 1, ZUZA_OK},
    };
    for (const auto& c : cases) {
        const Checked checked = CheckBlock(block, "pw", c.flag);
        EXPECT_EQ(checked.result, c.result) << std::hex << c.flag;
        EXPECT_EQ(checked.status, c.status) << std::hex << c.flag;
    }
}

TEST_F(TextBlockTest, TheDecryptionModeAppliesToTheDataAfterItsFirst16Bytes) {
    // OFB and CFB share their first key stream block: only data past it comes out wrong.
    struct Case {
        size_t size;
        int32_t mode;
        uint32_t status;
    } cases[] = {
        {16, 1, ZUZA_OK},
        {16, 3, ZUZA_OK},
        {17, 1, ZUZA_OK},
        {17, 3, ZUZA_E_BLOCK_DIGEST},
        {1000, 3, ZUZA_E_BLOCK_DIGEST},
    };
    // 16 bytes fill exactly the first segment, so OFB still opens them. The 17th byte falls in the
    // second segment, where OFB feeds back its key stream but CFB feeds back cipher text, so the
    // digest fails. Mode 1 opens every size.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, mode " + std::to_string(c.mode));
        const Bytes plain = PatternBytes(c.size, 51);
        // Encrypted with the default mode 1; only the decryption mode varies.
        const Result block = EncryptBlock(plain, PasswordKey("pw", 32), 0);
        ASSERT_TRUE(block.ok);
        const Result opened = DecryptBlock(block.bytes, "pw", c.mode);
        EXPECT_EQ(opened.status, c.status);
        if (c.status == ZUZA_OK) {
            EXPECT_EQ(opened.bytes, plain);
        }
    }
}

TEST_F(TextBlockTest, EncryptionRefusesBadArguments) {
    const uint8_t data[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        const uint8_t* data;
        int32_t keyLength;
        int32_t encoding;
        uint32_t status;
    } cases[] = {
        {"key length 20", data, 20, 0, ZUZA_E_KEY_LENGTH},
        {"key length 0", data, 0, 0, ZUZA_E_KEY_LENGTH},
        {"null data", nullptr, 16, 0, ZUZA_E_NULL_INPUT},
        {"encoding 3", data, 16, 3, ZUZA_E_MEMORY},
    };
    // 32 bytes of key material, so even an accepted key length reads inside the buffer; each case
    // changes one argument.
    const Bytes key32(32, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t length = 0;
        uint32_t status = 0;
        // Mode 1 and a null IV are passed because a block uses neither.
        Block out(ZUZA_PasswordEncryptTextBlock(c.data, 4, key32.data(), c.keyLength, &length, 1,
                                                nullptr, c.encoding, &status));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(TextBlockTest, TruncatedBlocksAreRefusedInEveryEncoding) {
    const Bytes plain = PatternBytes(40, 61);
    const Bytes passwordKey = PasswordKey("pw", 16);
    for (int32_t encoding = 0; encoding <= 2; ++encoding) {
        SCOPED_TRACE("encoding " + std::to_string(encoding));
        const Result block = EncryptBlock(plain, passwordKey, encoding);
        ASSERT_TRUE(block.ok);
        const Bytes& full = block.bytes;
        // What may go without losing a byte: Base64 padding, the terminator a hex text counts.
        size_t spare = 0;
        if (encoding == 1) {
            // Counts trailing '='. With K 16 and n 40 the raw block is 104 bytes, 104 mod 3 is 2,
            // so there is one '='.
            while (spare < full.size() && full[full.size() - 1 - spare] == '=')
                ++spare;
        }
        // A hex block can lose only its counted terminator.
        if (encoding == 2) spare = 1;
        // Tries every proper prefix, from empty up to one byte short.
        for (size_t cut = 0; cut < full.size(); ++cut) {
            SCOPED_TRACE(cut);
            const Bytes part = Slice(full, 0, cut);
            const Result opened = DecryptBlock(part, "pw", 1, encoding);
            const Checked checked = CheckBlock(part, "pw", 0, 1, encoding);
            const Checked keyOnly = CheckBlock(part, "pw", 1, 1, encoding);
            // A cut that removes a real byte must fail both decryption and the full check; a cut
            // that drops only spare characters must still decode.
            if (cut < full.size() - spare) {
                EXPECT_FALSE(opened.ok);
                EXPECT_NE(opened.status, ZUZA_OK);
                EXPECT_EQ(checked.result, 0);
                EXPECT_NE(checked.status, ZUZA_OK);
            } else {
                EXPECT_EQ(opened.bytes, plain);
                EXPECT_EQ(checked.result, 1);
            }
            // Whether the key-only check passes depends on where the cut falls, but its result and
            // status must always agree.
            EXPECT_EQ(keyOnly.result == 1, keyOnly.status == ZUZA_OK);
        }
    }
}

}  // namespace
}  // namespace tarvos::ciphercore::test
