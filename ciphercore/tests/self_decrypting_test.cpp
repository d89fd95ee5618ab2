// Self-decrypting files: the payload joined to the stub as its resource, found again by every
// reader, and the hand-over to the plain readers when a file has no payload resource.

#include <gtest/gtest.h>

#include <cstring>

#include "ciphercore/status.h"
#include "file_fixture.h"
#include "platform/file.h"
#include "stub_template.h"

namespace tarvos::ciphercore::test {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;

// Tests self-decrypting files, which are an encrypted record joined to a stub executable. SetUp
// builds the stub template and writes it as stub.exe for each test. Seal and Unseal wrap the
// self-extracting encrypt and decrypt entry points with the fixture's path conversion.
// ResourceTail walks the stub's PE section table to measure the stub bytes from the start of
// .rsrc, so the padding test can predict the record's length. The tests cover round trips, key
// checks and the second slot, trailer placement under padding, plain records handed to the
// ordinary readers, a stub with no PE structure, and sealing that fails.
uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // memcpy reads 4 bytes at any offset with no alignment requirement, in host byte order.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class SelfDecryptingTest : public FileFixture {
protected:
    void SetUp() override {
        const auto image = stubgen::BuildStubTemplate();
        stub_.assign(reinterpret_cast<const char*>(image.data()), image.size());
        WriteSource("stub.exe", stub_);
    }

    // Both keys are passed with first.size() as their length, so they must be the same length. An
    // empty stub name passes a null stub path.
    uint32_t Seal(const std::string& source, const std::string& destination,
                  const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                  const char16_t* hint = nullptr, const std::string& stub = "stub.exe") const {
        return ZUZA_DualPasswordFileEncrypt_NewSelfExtracting(
            Win(source).c_str(), hint, Win(destination).c_str(), first.data(), second.data(),
            int32_t(first.size()), nullptr, stub.empty() ? nullptr : Win(stub).c_str());
    }

    // Creates the out folder before the call. An empty second-slot key is passed as null with
    // length 0. The 260-character buffer receives the output path.
    Decrypted Unseal(const std::string& source, const std::vector<uint8_t>& key,
                     const std::vector<uint8_t>& secondSlotKey = {}) const {
        Decrypted result;
        char16_t output[260] = {};
        fs::create_directories(root_.work() / "out");
        result.status = ZUZA_DualPasswordFileDecrypt_NewSelfExtracting(
            Win(source).c_str(), (root_.workWin() + u"\\out").c_str(), key.data(),
            secondSlotKey.empty() ? nullptr : secondSlotKey.data(), int32_t(secondSlotKey.size()),
            output, &result.usedSecondSlot, nullptr);
        result.outputPath = output;
        return result;
    }

    // Bytes from the start of the stub's ".rsrc" raw data to the end of the stub.
    size_t ResourceTail() const {
        // 0x3C holds the PE header offset, and the 16-bit section count sits 6 bytes past it.
        const uint32_t nt = U32(stub_, 0x3C);
        const uint16_t sections = uint16_t(U32(stub_, nt + 6) & 0xFFFF);
        for (uint16_t i = 0; i < sections; ++i) {
            // 248 is the 4-byte signature plus the 20-byte file header plus a 224-byte optional
            // header. Each section header is 40 bytes.
            const size_t header = nt + 248 + 40 * size_t(i);
            if (stub_.compare(header, 6, std::string(".rsrc\0", 6)) == 0) {
                // Offset 20 in a section header is the raw data's file offset.
                return stub_.size() - U32(stub_, header + 20);
            }
        }
        ADD_FAILURE() << "the template has no .rsrc";
        return 0;
    }

    std::string stub_;
};

TEST_F(SelfDecryptingTest, RoundTripWithAndWithoutHint) {
    const auto key = PasswordKey("pw", 24);
    for (const char16_t* hint : {static_cast<const char16_t*>(nullptr), u"the usual"}) {
        SCOPED_TRACE(hint ? "hint" : "no hint");
        // Clear the out folder so that each iteration's output starts fresh.
        fs::remove_all(root_.work() / "out");
        const std::string plain = Pattern(100000, hint ? 2 : 3);
        WriteSource("letter.doc", plain);
        // The source is made hidden so the test can check that sealing leaves its attributes alone
        // while the sealed file becomes read-only.
        ASSERT_TRUE(platform::SetFileAttributes(Host("letter.doc"), platform::kAttrHidden));
        const std::string sealed = hint ? "hinted.exe" : "plain.exe";
        ASSERT_EQ(Seal("letter.doc", sealed, key, key, hint), ZUZA_OK);

        const std::string bytes = ReadFileBytes(Host(sealed));
        EXPECT_EQ(bytes.substr(0, 2), "MZ");
        EXPECT_EQ(platform::GetFileAttributes(Host(sealed)), platform::kAttrReadOnly);
        EXPECT_EQ(platform::GetFileAttributes(Host("letter.doc")), platform::kAttrHidden)
            << "the source keeps its attributes";
        // 0xEE is a sentinel, so the check has to write the flag itself.
        uint8_t isSelfDecrypting = 0xEE;
        EXPECT_EQ(ZUZA_CheckEncryptedFile_TRV(Win(sealed).c_str(), &isSelfDecrypting), 1);
        EXPECT_EQ(isSelfDecrypting, 1);

        char16_t hintBuffer[600] = {};
        EXPECT_EQ(ZUZA_GetHintFromFile_NewSelfExtracting(Win(sealed).c_str(), hintBuffer), ZUZA_OK);
        // A seal without a hint reads back as an empty hint.
        EXPECT_EQ(std::u16string(hintBuffer), hint ? hint : u"");

        const auto result = Unseal(sealed, key);
        ASSERT_EQ(result.status, ZUZA_OK);
        EXPECT_EQ(result.outputPath, root_.workWin() + u"\\out\\letter.doc");
        EXPECT_EQ(ReadFileBytes(root_.work() / "out" / "letter.doc"), plain);
    }
}

TEST_F(SelfDecryptingTest, KeyChecksAndTheSecondSlot) {
    WriteSource("s.txt", "secret");
    const auto password = PasswordKey("password", 16);
    const auto storeKey = PasswordKey("store", 16);
    ASSERT_EQ(Seal("s.txt", "s.exe", password, storeKey, u"hint"), ZUZA_OK);

    int32_t matched = -1;
    // The check takes the password as text, and "password" matches the key that PasswordKey
    // derived from it.
    EXPECT_EQ(ZUZA_CheckKeyMatched_NewSelfExtracting(Win("s.exe").c_str(), u"password", &matched),
              ZUZA_OK);
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(ZUZA_CheckKeyMatched_NewSelfExtracting(Win("s.exe").c_str(), u"nope", &matched),
              ZUZA_OK);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(ZUZA_CheckRandomKeyMatched_NewSelfExtracting(Win("s.exe").c_str(), storeKey.data(),
                                                           &matched),
              ZUZA_OK);
    EXPECT_EQ(matched, 1);

    // storeKey fails slot 1, so decryption falls to slot 2 and reports that it used it.
    const auto result = Unseal("s.exe", storeKey, storeKey);
    ASSERT_EQ(result.status, ZUZA_OK);
    EXPECT_EQ(result.usedSecondSlot, 1);
    // A wrong first key still fails even when the second-slot key is right.
    EXPECT_EQ(Unseal("s.exe", PasswordKey("nope", 16), storeKey).status, ZUZA_E_WRONG_PASSWORD);
}

TEST_F(SelfDecryptingTest, PaddingDecidesWhetherTheTrailerEndsTheFile) {
    // Unpadded when the record's length plus the resource section's stub part is a multiple of the
    // file alignment (0x200). Record length = data + name + 2K + 56 with no hint.
    const size_t name = std::string("p.bin").size() * 2;
    // Example: if fixed % 0x200 is 0x1F0, unpadded is 0x10 + 0x200 = 0x210, which brings the total
    // to a multiple of 0x200. The name is 10 bytes, "p.bin" in UTF-16. The two wrapped slots are
    // 16 bytes each.
    const size_t fixed = ResourceTail() + name + 2 * 16 + 56;
    // The outer % 0x200 gives 0 rather than 0x200 when fixed is already aligned, so unpadded then
    // becomes 0x200.
    const size_t unpadded = (0x200 - fixed % 0x200) % 0x200 + 0x200;
    const auto key = PasswordKey("pw", 16);
    for (size_t dataLength : {unpadded, unpadded + 1}) {
        SCOPED_TRACE(dataLength);
        WriteSource("p.bin", Pattern(dataLength));
        platform::DeleteFile(Host("p.exe"));
        ASSERT_EQ(Seal("p.bin", "p.exe", key, key), ZUZA_OK);
        const std::string bytes = ReadFileBytes(Host("p.exe"));
        const bool padded = dataLength != unpadded;
        EXPECT_EQ(bytes.size() % 0x200, 0u) << "the resource section ends on the file alignment";
        // The record length leaves out the stub's share of the resource section.
        const uint32_t recordLength = uint32_t(fixed + dataLength - ResourceTail());
        // The last 4 bytes hold the record length only when no padding follows the trailer.
        EXPECT_EQ(U32(bytes, bytes.size() - 4) == recordLength, !padded);
        // This check finds the record only when the trailer ends the file, while the TRV check
        // below finds it in both cases.
        EXPECT_EQ(ZUZA_CheckSelfExtractEncryptedFile(Win("p.exe").c_str()), padded ? 0 : 1);
        uint8_t isSelfDecrypting = 0;
        EXPECT_EQ(ZUZA_CheckEncryptedFile_TRV(Win("p.exe").c_str(), &isSelfDecrypting), 1);
        EXPECT_EQ(isSelfDecrypting, 1);
        fs::remove_all(root_.work() / "out");
        EXPECT_EQ(Unseal("p.exe", key).status, ZUZA_OK);
    }
}

// A plain record still answers the flag, hint and key checks, but the self-extracting decryptor
// refuses it with ZUZA_E_NO_MARKER.
TEST_F(SelfDecryptingTest, FilesWithoutAPayloadResourceGoToThePlainReaders) {
    const auto key = PasswordKey("pw", 24);
    WriteSource("doc.txt", "words");
    ASSERT_EQ(
        ZUZA_DualPasswordFileEncryptW(Win("doc.txt").c_str(), u"plain hint", Win("doc.trv").c_str(),
                                      key.data(), key.data(), 24, 0, nullptr, nullptr),
        ZUZA_OK);
    uint8_t isSelfDecrypting = 0xEE;
    EXPECT_EQ(ZUZA_CheckEncryptedFile_TRV(Win("doc.trv").c_str(), &isSelfDecrypting), 1);
    EXPECT_EQ(isSelfDecrypting, 0);
    char16_t hint[600] = {};
    EXPECT_EQ(ZUZA_GetHintFromFile_NewSelfExtracting(Win("doc.trv").c_str(), hint), ZUZA_OK);
    EXPECT_EQ(std::u16string(hint), u"plain hint");
    int32_t matched = 0;
    EXPECT_EQ(ZUZA_CheckKeyMatched_NewSelfExtracting(Win("doc.trv").c_str(), u"pw", &matched),
              ZUZA_OK);
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(Unseal("doc.trv", key).status, ZUZA_E_NO_MARKER);

    // The template itself is an ordinary executable: its placeholder is no record.
    EXPECT_EQ(ZUZA_CheckEncryptedFile_TRV(Win("stub.exe").c_str(), &isSelfDecrypting), 0);
    // A file that does not exist reads as no record.
    EXPECT_EQ(ZUZA_CheckEncryptedFile_TRV(Win("missing.exe").c_str(), &isSelfDecrypting), 0);
}

TEST_F(SelfDecryptingTest, AStubOfAnotherShapeStillGivesAReadableFile) {
    // "MZ" followed by pattern bytes carries no PE section table.
    WriteSource("odd.exe", "MZ" + Pattern(3000));
    WriteSource("x.txt", "content");
    const auto key = PasswordKey("pw", 32);
    ASSERT_EQ(Seal("x.txt", "x.exe", key, key, nullptr, "odd.exe"), ZUZA_OK);
    // The record is appended with its trailer at the end, so it is found, yet it is not flagged as
    // self-decrypting and the plain Decrypt reads it.
    EXPECT_EQ(ZUZA_CheckSelfExtractEncryptedFile(Win("x.exe").c_str()), 1);
    uint8_t isSelfDecrypting = 0xEE;
    EXPECT_EQ(ZUZA_CheckEncryptedFile_TRV(Win("x.exe").c_str(), &isSelfDecrypting), 1);
    EXPECT_EQ(isSelfDecrypting, 0);
    ASSERT_EQ(Decrypt("x.exe", key).status, ZUZA_OK);
    EXPECT_EQ(ReadFileBytes(root_.work() / "out" / "x.txt"), "content");
}

TEST_F(SelfDecryptingTest, AMissingStubLeavesNothingBehind) {
    WriteSource("y.txt", "content");
    const auto key = PasswordKey("pw", 24);
    // A stub path that does not exist and a null stub path both fail with ZUZA_E_STUB.
    EXPECT_EQ(Seal("y.txt", "y.exe", key, key, nullptr, "no-stub.exe"), ZUZA_E_STUB);
    EXPECT_EQ(Seal("y.txt", "y.exe", key, key, nullptr, ""), ZUZA_E_STUB);
    WriteSource("y.exe", "existing");
    // An existing destination is refused with ZUZA_E_EXISTS and its contents are left as they
    // were.
    EXPECT_EQ(Seal("y.txt", "y.exe", key, key), ZUZA_E_EXISTS);
    EXPECT_EQ(ReadFileBytes(Host("y.exe")), "existing");
    fs::remove(Host("y.exe"));
    // Once the existing file is removed, only the stub and the source remain, so none of the
    // failed seals left a file behind.
    EXPECT_EQ(FolderListing(root_.work()), (std::vector<std::string>{"stub.exe", "y.txt"}));
}

}  // namespace
}  // namespace tarvos::ciphercore::test
