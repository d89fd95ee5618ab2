// SensorCryptApi's cipher and the installation's KeyInit.

#include <sys/stat.h>

#include <algorithm>

#include "fpvendor/key_init.h"
#include "fpvendor/vendor_status.h"
#include "vendor_fixture.h"

namespace tarvos::fpvtest {
namespace {

// Both keys are 32 hexadecimal digits and differ only in the last digit, so a wrong key is as
// close to the right one as possible.
const std::string kKey = "00112233445566778899AABBCCDDEEFF";
const std::string kOtherKey = "00112233445566778899AABBCCDDEEFE";

TEST_F(CryptTest, RoundTripAddsNonceAndTagAndNeverRepeatsCiphertext) {
    // The cases are an empty text, a short one, 996 bytes, which seal to exactly the 1024-byte
    // buffer, and a text with a zero byte inside, whose length comes from size() and not from a
    // terminator.
    for (const std::string& plain : {std::string(), std::string("20261213174730;secret"),
                                     std::string(996, 'x'), std::string("a\0b", 3)}) {
        const std::optional<Bytes> first = Encrypt(kKey, plain);
        const std::optional<Bytes> second = Encrypt(kKey, plain);
        ASSERT_TRUE(first && second) << plain.size();
        // Sealing adds 28 bytes: the 12-byte nonce in front and the 16-byte tag at the end, the
        // split the tampering test below relies on.
        EXPECT_EQ(first->size(), plain.size() + 28);
        // Two sealings of the same text differ, because each uses a new nonce.
        EXPECT_NE(*first, *second);
        EXPECT_EQ(Decrypt(kKey, *first), plain);
        EXPECT_EQ(Decrypt(kKey, *second), plain);
    }
    // The key's digits are read without regard to case.
    const std::optional<Bytes> sealed = Encrypt(kKey, "text");
    std::string lower = kKey;
    // Only the letters change case; the digits stay as they are.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(Decrypt(lower, *sealed), "text");
}

TEST_F(CryptTest, WrongKeyAndTamperingAreRefused) {
    const std::optional<Bytes> sealed = Encrypt(kKey, "20261213174730;secret");
    ASSERT_TRUE(sealed);
    Bytes out(kBufferSize, 0);
    uint32_t length = kBufferSize;
    // A wrong key gives the authentication status and not a general failure.
    EXPECT_EQ(crypt_.decrypt(kOtherKey.c_str(), sealed->data(), uint32_t(sealed->size()),
                             out.data(), &length),
              fpvendor::kAuthenticationFailed);

    // A flipped bit in the nonce, the ciphertext or the tag; a cut end.
    for (const size_t position :
         {size_t(0), size_t(11), size_t(12), size_t(20), sealed->size() - 16, sealed->size() - 1}) {
        Bytes tampered = *sealed;
        tampered[position] ^= 0x01;
        EXPECT_FALSE(Decrypt(kKey, tampered)) << "byte " << position;
    }
    // Cutting the last byte shortens the tag, which must also fail.
    Bytes cut(sealed->begin(), sealed->end() - 1);
    EXPECT_FALSE(Decrypt(kKey, cut));
}

TEST_F(CryptTest, BadArgumentsFailWithoutWriting) {
    const Bytes plain(10, 'p');
    // The output is pre-filled with 0xAA, so the check after the loop shows that no refused call
    // wrote to it.
    Bytes out(kBufferSize, 0xAA);
    uint32_t length = kBufferSize;
    struct Case {
        const char* what;
        const char* key;
        const uint8_t* in;
        uint32_t inLength;
        uint8_t* out;
        uint32_t* outLength;
        int32_t expected;
    };
    // The key must be exactly 32 hexadecimal digits: 31 digits, 33 digits and a 'G' are refused,
    // as are null pointers.
    const Case cases[] = {
        {"null key", nullptr, plain.data(), 10, out.data(), &length, fpvendor::kInvalidArgument},
        {"short key", "00112233445566778899AABBCCDDEEF", plain.data(), 10, out.data(), &length,
         fpvendor::kInvalidArgument},
        {"long key", "00112233445566778899AABBCCDDEEFF0", plain.data(), 10, out.data(), &length,
         fpvendor::kInvalidArgument},
        {"non-hex key", "00112233445566778899AABBCCDDEEFG", plain.data(), 10, out.data(), &length,
         fpvendor::kInvalidArgument},
        {"null input", kKey.c_str(), nullptr, 10, out.data(), &length, fpvendor::kInvalidArgument},
        {"null output", kKey.c_str(), plain.data(), 10, nullptr, &length,
         fpvendor::kInvalidArgument},
        {"null length", kKey.c_str(), plain.data(), 10, out.data(), nullptr,
         fpvendor::kInvalidArgument},
    };
    for (const Case& c : cases) {
        length = kBufferSize;
        // Each bad case is tried on both encrypt and decrypt with the same arguments.
        EXPECT_EQ(crypt_.encrypt(c.key, c.in, c.inLength, c.out, c.outLength), c.expected)
            << c.what;
        EXPECT_EQ(crypt_.decrypt(c.key, c.in, c.inLength, c.out, c.outLength), c.expected)
            << c.what;
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAA; }));

    // Too small an output buffer: refused with the length needed.
    length = 37;
    EXPECT_EQ(crypt_.encrypt(kKey.c_str(), plain.data(), 10, out.data(), &length),
              fpvendor::kBufferTooSmall);
    // 10 plain bytes need 10 + 28 = 38, one more than the 37 offered.
    EXPECT_EQ(length, 38u);
    const std::optional<Bytes> sealed = Encrypt(kKey, std::string(10, 'p'));
    length = 9;
    EXPECT_EQ(
        crypt_.decrypt(kKey.c_str(), sealed->data(), uint32_t(sealed->size()), out.data(), &length),
        fpvendor::kBufferTooSmall);
    // Deciphering the 38 sealed bytes needs room for the 10 plain bytes, so 9 is too small.
    EXPECT_EQ(length, 10u);
    // Shorter than nonce and tag together.
    length = kBufferSize;
    // 27 bytes cannot hold both the nonce and the tag, and this gives the authentication status
    // rather than kInvalidArgument.
    EXPECT_EQ(crypt_.decrypt(kKey.c_str(), sealed->data(), 27, out.data(), &length),
              fpvendor::kAuthenticationFailed);
}

TEST_F(CryptTest, InstallMakesKeyInitOnceAndPnCtlKeepsIt) {
    // In a fresh machine root KeyInit is absent until it is installed.
    EXPECT_FALSE(fpvendor::ReadKeyInit());
    const std::string made = fpvendor::InstallKeyInit();
    EXPECT_TRUE(fpvendor::IsKeyInitText(made));
    EXPECT_EQ(fpvendor::ReadKeyInit(), made);

    // Installing through PNCtl when KeyInit exists leaves its text unchanged.
    EXPECT_EQ(RunPnCtl(root_, {"install"}), 0);
    EXPECT_EQ(fpvendor::ReadKeyInit(), made);
}

TEST_F(CryptTest, PnCtlInstallMakesAMissingKeyInitAndTheServicesFolder) {
    EXPECT_EQ(RunPnCtl(root_, {"install"}), 0);
    EXPECT_TRUE(fpvendor::ReadKeyInit());
    // Every account's service makes its own folder in it.
    struct stat st {};
    ASSERT_EQ(::stat((root_.root() / "vendor" / "pnsvc").c_str(), &st), 0);
    // 01777 adds the sticky bit to a folder anyone may write, so every account can create its own
    // folder there, but under the standard sticky rule only its owner can remove or rename an
    // entry.
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}

}  // namespace
}  // namespace tarvos::fpvtest
