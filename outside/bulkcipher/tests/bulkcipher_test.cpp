/*
 * Exercises the BulkCipher exports against real files and the account's key store in a temporary
 * machine root. The fixture writes a plain text file and a stub image. Encrypt turns the text file
 * into a plain or self-decrypting encrypted file under two 24-byte keys, the first derived from
 * the password under test. The tests check file passwords and hints, then take the master key
 * through creation, a refused change, an accepted change and creation again, reading KeyVault's
 * keys 0 and 2 directly and comparing them with what ZUZA_PasswordTranscodeA derives.
 */
#include "bulkcipher/bulkcipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ciphercore/ciphercore.h"
#include "keyvault/keyvault.h"
#include "stub_template.h"
#include "testing/temp_machine_root.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tarvos::testing::WriteFileBytes;

// Copies the derived key into a vector and frees the library's buffer; on failure it returns
// empty, so a later comparison fails visibly.
Bytes TranscodeA(const std::string& password, int32_t keyLength) {
    uint32_t status = 0;
    uint8_t* key =
        ZUZA_PasswordTranscodeA(password.c_str(), int32_t(password.size()), keyLength, &status);
    if (key == nullptr) return {};
    Bytes bytes(key, key + keyLength);
    ZUZA_FreeMemory(key);
    return bytes;
}

// The length comes from the store; a missing key gives an empty vector.
Bytes StoredKey(int32_t index) {
    uint32_t length = 0;
    uint32_t error = 0;
    uint8_t* key = RIZU_GetKeyFromKeyStore(index, &length, &error);
    if (key == nullptr) return {};
    Bytes bytes(key, key + length);
    RIZU_FreeMemory(key);
    return bytes;
}

class BulkCipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(root_.work() / "report.txt", "quarterly figures");
        // stub.exe is the image the self-decrypting encryption is given as its last argument.
        const auto image = tarvos::stubgen::BuildStubTemplate();
        WriteFileBytes(root_.work() / "stub.exe",
                       std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    }

    // Encrypts report.txt under a password into name: a plain file, or a self-decrypting one.
    std::u16string Encrypt(const std::u16string& name, const std::string& password, bool sfx,
                           const std::u16string& hint = u"") {
        const std::u16string source = root_.workWin() + u"\\report.txt";
        const std::u16string destination = root_.workWin() + u"\\" + name;
        const Bytes first = TranscodeA(password, 24);
        // The second slot's key is fixed, so only the first slot depends on the password a test
        // checks.
        const Bytes second = TranscodeA("slot two key", 24);
        // An empty hint goes in as null; the c.trv case expects it back as empty text.
        const char16_t* hintText = hint.empty() ? nullptr : hint.c_str();
        const uint32_t status =
            sfx ? ZUZA_DualPasswordFileEncrypt_NewSelfExtracting(
                      source.c_str(), hintText, destination.c_str(), first.data(), second.data(),
                      24, nullptr, (root_.workWin() + u"\\stub.exe").c_str())
                : ZUZA_DualPasswordFileEncryptW(source.c_str(), hintText, destination.c_str(),
                                                first.data(), second.data(), 24, 0, nullptr,
                                                nullptr);
        EXPECT_EQ(status, 0u);
        return destination;
    }

    tarvos::testing::TempMachineRoot root_;
};

TEST_F(BulkCipherTest, APasswordIsCorrectOnlyForTheFileItOpens) {
    for (const bool sfx : {false, true}) {
        SCOPED_TRACE(sfx ? "self-decrypting" : "plain");
        const std::u16string file = Encrypt(sfx ? u"report.exe" : u"report.trv", "Secret12", sfx);
        EXPECT_EQ(BC_IsPswdCorrect(file.c_str(), u"Secret12"), BC_OK);
        EXPECT_EQ(BC_IsPswdCorrect(file.c_str(), u"Secret13"), BC_E_NOT_MATCHED);
        // A change of case alone does not match: the comparison is exact.
        EXPECT_EQ(BC_IsPswdCorrect(file.c_str(), u"secret12"), BC_E_NOT_MATCHED);
    }
}

TEST_F(BulkCipherTest, WhatIsNoEncryptedFileIsRefused) {
    const std::u16string plain = root_.workWin() + u"\\report.txt";
    const std::u16string missing = root_.workWin() + u"\\missing.trv";
    EXPECT_EQ(BC_IsPswdCorrect(plain.c_str(), u"Secret12"), BC_E_NOT_ENCRYPTED);
    EXPECT_EQ(BC_IsPswdCorrect(missing.c_str(), u"Secret12"), BC_E_NOT_ENCRYPTED);
    // A null path and an empty password are refused before any file is looked at.
    EXPECT_EQ(BC_IsPswdCorrect(nullptr, u"Secret12"), BC_E_INVALID_ARGUMENT);
    EXPECT_EQ(BC_IsPswdCorrect(plain.c_str(), u""), BC_E_INVALID_ARGUMENT);

    // The buffer starts with 'x', so clearing it on failure can be seen.
    std::array<char16_t, BC_HINT_CAPACITY> hint{u'x'};
    EXPECT_EQ(BC_GetHint(missing.c_str(), hint.data()), BC_E_NOT_ENCRYPTED);
    EXPECT_EQ(hint[0], u'\0');
    // A null buffer is refused even with a valid path.
    EXPECT_EQ(BC_GetHint(plain.c_str(), nullptr), BC_E_INVALID_ARGUMENT);
}

TEST_F(BulkCipherTest, HintsComeBackTerminatedAndCutToTheBuffer) {
    const std::u16string longHint(300, u'h');
    struct Case {
        std::u16string name;
        bool sfx;
        std::u16string hint;
        std::u16string expected;
    };
    // The café hint carries a non-ASCII unit through the round trip; the 300-unit hint comes back
    // as its first 259 units.
    const Case cases[] = {
        {u"a.trv", false, u"our café", u"our café"},
        {u"b.exe", true, u"the usual one", u"the usual one"},
        {u"c.trv", false, u"", u""},
        {u"d.exe", true, longHint, longHint.substr(0, BC_HINT_CAPACITY - 1)},
    };
    for (const Case& c : cases) {
        const std::u16string file = Encrypt(c.name, "Secret12", c.sfx, c.hint);
        // One unit past the buffer is watched: a hint must never run into it.
        std::array<char16_t, BC_HINT_CAPACITY + 1> hint;
        // With the buffer filled with '#', the text read below ends only if BC_GetHint writes the
        // terminator itself.
        hint.fill(u'#');
        ASSERT_EQ(BC_GetHint(file.c_str(), hint.data()), BC_OK);
        EXPECT_EQ(std::u16string(hint.data()), c.expected);
        EXPECT_EQ(hint[BC_HINT_CAPACITY], u'#');
    }
}

TEST_F(BulkCipherTest, TheMasterKeyIsMadeChangedOnlyWithTheCurrentPasswordAndKeepsTheFileKey) {
    // Starts at -1, so a call that left it untouched would fail the check.
    int32_t exists = -1;
    ASSERT_EQ(BC_IsDefaultKeyExist(&exists), BC_OK);
    EXPECT_EQ(exists, 0);
    // Changing before any creation reports no master key; an empty new password is refused.
    EXPECT_EQ(BC_ChangeMarsterKey("first one", "second one"), BC_E_NO_MASTER_KEY);
    EXPECT_EQ(BC_CreateMarsterAndRandomKey(""), BC_E_INVALID_ARGUMENT);

    ASSERT_EQ(BC_CreateMarsterAndRandomKey("first one"), BC_OK);
    ASSERT_EQ(BC_IsDefaultKeyExist(&exists), BC_OK);
    EXPECT_EQ(exists, 1);
    // 9 is the byte length of "first one"; the master password now checks out.
    EXPECT_EQ(RIZU_CheckPasswordA("first one", 9, 0), 0);
    const Bytes fileKey = StoredKey(0);
    // Creating the master key also made the 32-byte file key.
    ASSERT_EQ(fileKey.size(), 32u);

    EXPECT_EQ(BC_ChangeMarsterKey("not the one", "second one"), BC_E_NOT_MATCHED);
    // A refused change leaves the first password valid.
    EXPECT_EQ(RIZU_CheckPasswordA("first one", 9, 0), 0);

    ASSERT_EQ(BC_ChangeMarsterKey("first one", "second one"), BC_OK);
    EXPECT_EQ(RIZU_CheckPasswordA("second one", 10, 0), 0);
    EXPECT_NE(RIZU_CheckPasswordA("first one", 9, 0), 0);
    // The file key survives the change, and key 2 equals the 32-byte key derived from the new
    // password.
    EXPECT_EQ(StoredKey(0), fileKey);
    EXPECT_EQ(StoredKey(2), TranscodeA("second one", 32));

    // Made again (a second set-up): the new password holds, the file key stays.
    ASSERT_EQ(BC_CreateMarsterAndRandomKey("third one"), BC_OK);
    // 9 is the length of "third one"; creating again replaced the master key but not the file key.
    EXPECT_EQ(RIZU_CheckPasswordA("third one", 9, 0), 0);
    EXPECT_EQ(StoredKey(0), fileKey);
}

}  // namespace
