// Password keys, random keys, digests and block ownership, checked against answers from the
// openssl tool.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "testing/openssl_tool.h"
#include "testing/temp_machine_root.h"

namespace {

using tarvos::testing::OpensslCipher;
using tarvos::testing::OpensslDigest;

// Returns blocks from the exports to ZUZA_FreeMemory; unique_ptr skips its deleter on null, so a
// failed call frees nothing.
struct BlockFree {
    void operator()(void* p) const { ZUZA_FreeMemory(p); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

// The 16 characters of the literal, without its terminator, serve as the IV of the expected
// derivation.
const std::vector<uint8_t> kIv16(reinterpret_cast<const uint8_t*>("9047261835091726"),
                                 reinterpret_cast<const uint8_t*>("9047261835091726") + 16);

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// The password key as the openssl tool computes it: MD5, padded with 0x01 to the key length, then
// encrypted under itself with AES-CFB and the fixed IV.
std::vector<uint8_t> ExpectedPasswordKey(const std::string& password, int keyLength) {
    std::vector<uint8_t> material = OpensslDigest("md5", Bytes(password));
    // MD5 gives 16 bytes, so a 16-byte key gets no padding, while 24 and 32 add 8 and 16 bytes of
    // 0x01. 8 * keyLength picks the cipher, e.g. aes-192-cfb for 24.
    material.resize(size_t(keyLength), 0x01);
    return OpensslCipher("aes-" + std::to_string(8 * keyLength) + "-cfb", material, kIv16,
                         material);
}

std::vector<uint8_t> TranscodeA(const std::string& password, int keyLength) {
    uint32_t status = 99;
    // On failure the key is null and an empty vector comes back, so the status check carries the
    // failure.
    Block key(
        ZUZA_PasswordTranscodeA(password.c_str(), int32_t(password.size()), keyLength, &status));
    EXPECT_EQ(status, ZUZA_OK);
    if (!key) return {};
    EXPECT_EQ(key.get()[keyLength], 0) << "a zero byte follows the key";
    return {key.get(), key.get() + keyLength};
}

// Takes the password by value, because the wide export writes a terminator into the buffer at the
// given length (checked below).
std::vector<uint8_t> TranscodeW(std::u16string password, int keyLength) {
    uint32_t status = 99;
    Block key(
        ZUZA_PasswordTranscodeW(password.data(), int32_t(password.size()), keyLength, &status));
    EXPECT_EQ(status, ZUZA_OK);
    return key ? std::vector<uint8_t>(key.get(), key.get() + keyLength) : std::vector<uint8_t>{};
}

// Each test gets its own TempMachineRoot, so a machine setting such as the code page holds only
// for that test.
class CryptoTest : public ::testing::Test {
protected:
    tarvos::testing::TempMachineRoot root_;
};

TEST_F(CryptoTest, PasswordKeysMatchAnIndependentDerivation) {
    for (const std::string password : {"", "secret", "a much longer pass phrase with spaces"}) {
        std::vector<std::vector<uint8_t>> keys;
        for (int keyLength : {16, 24, 32}) {
            SCOPED_TRACE(password + " / " + std::to_string(keyLength));
            keys.push_back(TranscodeA(password, keyLength));
            EXPECT_EQ(keys.back(), ExpectedPasswordKey(password, keyLength));
        }
        // Longer keys do not extend shorter ones: the cipher and its key both change with the
        // length, so even the first 16 bytes of the 24-byte key differ.
        EXPECT_NE(std::vector<uint8_t>(keys[1].begin(), keys[1].begin() + 16), keys[0]);
        EXPECT_NE(std::vector<uint8_t>(keys[2].begin(), keys[2].begin() + 24), keys[1]);
    }
}

TEST_F(CryptoTest, TranscodingRefusesBadArguments) {
    struct Case {
        const char* password;
        int32_t length;
        int32_t keyLength;
        uint32_t status;
    } cases[] = {
        {nullptr, 0, 16, ZUZA_E_NULL_PASSWORD}, {"abc", 4, 16, ZUZA_E_PASSWORD_LENGTH},
        {"abc", 2, 16, ZUZA_E_PASSWORD_LENGTH}, {"abc", 3, 20, ZUZA_E_KEY_LENGTH},
        {"abc", 3, 0, ZUZA_E_KEY_LENGTH},
    };
    // Only 16, 24 and 32 are accepted key lengths. The given length must be the password's own, so
    // 4 and 2 are both refused for "abc".
    for (const auto& c : cases) {
        uint32_t status = 0;
        Block key(ZUZA_PasswordTranscodeA(c.password, c.length, c.keyLength, &status));
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(status, c.status) << (c.password ? c.password : "(null)") << " " << c.length;
    }
}

TEST_F(CryptoTest, WidePasswordsGoThroughTheAnsiCodePage) {
    // The euro sign is byte 0x80 in Windows-1252.
    EXPECT_EQ(TranscodeW(u"pay\u20ac", 24), TranscodeA("pay\x80", 24));
    // Characters outside the code page become '?', so such passwords share a key.
    EXPECT_EQ(TranscodeW(u"\u0100\u4e2d", 24), TranscodeA("??", 24));
    EXPECT_EQ(TranscodeW(u"\u0101\u6587", 24), TranscodeW(u"\u0100\u4e2d", 24));

    // The password is cut at the given length: a terminator is written there.
    std::u16string buffer = u"abcdef";
    uint32_t status = 0;
    Block key(ZUZA_PasswordTranscodeW(buffer.data(), 3, 16, &status));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(buffer[3], u'\0');
    EXPECT_EQ(std::vector<uint8_t>(key.get(), key.get() + 16), TranscodeA("abc", 16));

    EXPECT_EQ(ZUZA_PasswordTranscodeW(nullptr, 0, 16, &status), nullptr);
    EXPECT_EQ(status, ZUZA_E_NULL_PASSWORD);
}

TEST_F(CryptoTest, AnotherCodePageGivesAnotherKey) {
    root_.WriteMachineSetting("codepage", "1251");
    // Cyrillic Ж is 0xC6 in Windows-1251.
    EXPECT_EQ(TranscodeW(u"\u0416", 16), TranscodeA("\xC6", 16));
}

// The key sits in a block whose bytes up to index 31 past the wanted length are zero; a wanted
// length of 0 gives an all-zero block.
TEST_F(CryptoTest, RandomKeysFillTheWantedLengthOfAZeroedBlock) {
    for (uint32_t wanted : {0u, 16u, 24u, 32u}) {
        uint32_t status = 99;
        Block a(ZUZA_GenSymmetricKeyA(&wanted, 0, &status));
        // Both exports run at each length, and their keys are compared with each other.
        Block b(ZUZA_GenSymmetricKeyW(&wanted, 0, &status));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(status, ZUZA_OK);
        for (uint32_t i = wanted; i < 32; ++i)
            EXPECT_EQ(a.get()[i], 0) << i;
        if (wanted > 0) {
            // Keys come from the system generator: two calls in a row never repeat.
            EXPECT_NE(std::memcmp(a.get(), b.get(), wanted), 0);
        }
    }
    // 33 exceeds the longest key length, so it is refused and no block is returned.
    uint32_t tooLong = 33;
    uint32_t status = 0;
    EXPECT_EQ(ZUZA_GenSymmetricKeyA(&tooLong, 0, &status), nullptr);
    EXPECT_EQ(status, ZUZA_E_KEY_LENGTH);
}

TEST_F(CryptoTest, DigestsMatchTheOpensslTool) {
    // The inputs cover empty data, a short known answer and 70000 bytes.
    const std::vector<uint8_t> inputs[] = {{}, Bytes("abc"), std::vector<uint8_t>(70000, 0x5a)};
    for (const auto& input : inputs) {
        uint8_t dummy = 0;
        const uint8_t* data = input.empty() ? &dummy : input.data();
        uint32_t status = 99;
        // The third argument picks the digest: 0 gives a 16-byte MD5 and 1 a 20-byte SHA-1, while
        // 2 is refused with ZUZA_E_ALGORITHM.
        Block md5(ZUZA_HashData(data, uint32_t(input.size()), 0, 0, &status));
        Block sha1(ZUZA_HashData(data, uint32_t(input.size()), 1, 0, &status));
        ASSERT_NE(md5, nullptr);
        ASSERT_NE(sha1, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(md5.get(), md5.get() + 16), OpensslDigest("md5", input));
        EXPECT_EQ(std::vector<uint8_t>(sha1.get(), sha1.get() + 20), OpensslDigest("sha1", input));
    }
    uint32_t status = 0;
    const uint8_t byte = 1;
    EXPECT_EQ(ZUZA_HashData(&byte, 1, 2, 0, &status), nullptr);
    EXPECT_EQ(status, ZUZA_E_ALGORITHM);
    EXPECT_EQ(ZUZA_HashData(nullptr, 1, 1, 0, &status), nullptr);
    EXPECT_EQ(status, ZUZA_E_NULL_INPUT);
}

// ZUZA_FreeMemory reports a null block with a status instead of ignoring it.
TEST_F(CryptoTest, FreeingNothingIsRefused) {
    EXPECT_EQ(ZUZA_FreeMemory(nullptr), ZUZA_E_NULL_BLOCK);
}

}  // namespace
