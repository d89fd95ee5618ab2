// Encrypted files: the record's exact bytes, round trips, key slots, output paths, attributes,
// failures that must leave no file behind, and malformed records.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>

#include "ciphercore/status.h"
#include "file_fixture.h"
#include "file_operations.h"
#include "platform/file.h"
#include "platform/message_pump.h"
#include "platform/win_path.h"
#include "testing/openssl_tool.h"

namespace tarvos::ciphercore::test {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::OpensslCipher;
using tarvos::testing::OpensslDigest;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::WriteFileBytes;

// The IV used to check the record's slots and data: the 16 characters of the literal, without its
// terminator.
const std::vector<uint8_t> kIv16(reinterpret_cast<const uint8_t*>("9047261835091726"),
                                 reinterpret_cast<const uint8_t*>("9047261835091726") + 16);

// Copies four bytes in host byte order; memcpy avoids an unaligned read.
uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// No bounds check is made, so the caller keeps at + n within bytes.
std::vector<uint8_t> Slice(const std::string& bytes, size_t at, size_t n) {
    return {bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + n)};
}

// A zero byte follows each ASCII character, so "my hint" gives 14 bytes, matching its length
// field.
std::string Utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

using FileFormatTest = FileFixture;

TEST_F(FileFormatTest, RecordIsBitExactAgainstTheOpensslTool) {
    const std::string plain = Pattern(70000);
    WriteSource("report.pdf", plain);
    ASSERT_TRUE(platform::SetFileAttributes(Host("report.pdf"), platform::kAttrHidden));
    for (int32_t k : {16, 24, 32}) {
        SCOPED_TRACE(k);
        const auto first = PasswordKey("first", k);
        const auto second = PasswordKey("second", k);
        const std::string dest = "report" + std::to_string(k) + ".trv";
        ASSERT_EQ(Encrypt("report.pdf", dest, first, second, u"my hint"), ZUZA_OK);
        // Encryption leaves the source normal, so the hidden flag is set again for the next key
        // length's record.
        ASSERT_TRUE(platform::SetFileAttributes(Host("report.pdf"), platform::kAttrHidden));

        // The layout, field by field: marker, hint length and UTF-16 hint, name length and name,
        // attributes, key length, 20-byte key check, the two k-byte slots, the CFB data, then a
        // 20-byte SHA-1 of the plain data. For k = 16 the data starts at 4+4+14+4+20+4+4+20+16+16
        // = 106.
        const std::string r = ReadFileBytes(Host(dest));
        size_t at = 0;
        EXPECT_EQ(U32(r, at), 0xF8EBD604u);
        EXPECT_EQ(U32(r, at += 4), 14u);
        EXPECT_EQ(r.substr(at += 4, 14), Utf16le("my hint"));
        EXPECT_EQ(U32(r, at += 14), 20u);
        EXPECT_EQ(r.substr(at += 4, 20), Utf16le("report.pdf"));
        EXPECT_EQ(U32(r, at += 20), platform::kAttrHidden) << "attributes before encryption";
        EXPECT_EQ(U32(r, at += 4), uint32_t(k));
        const auto keyCheck = Slice(r, at += 4, 20);
        const auto slot1 = Slice(r, at += 20, size_t(k));
        const auto slot2 = Slice(r, at += size_t(k), size_t(k));
        at += size_t(k);
        const std::string bits = std::to_string(8 * k);
        // Both slots, turned back through the tool under their own password keys, must give one
        // file key. Its SHA-1 is the key check, and the data is encrypted under it with the same
        // IV.
        const auto fileKey = OpensslCipher("aes-" + bits + "-cfb", first, kIv16, slot1, false);
        EXPECT_EQ(OpensslCipher("aes-" + bits + "-cfb", second, kIv16, slot2, false), fileKey);
        EXPECT_EQ(OpensslDigest("sha1", fileKey), keyCheck);
        const std::vector<uint8_t> plainBytes(plain.begin(), plain.end());
        EXPECT_EQ(Slice(r, at, plain.size()),
                  OpensslCipher("aes-" + bits + "-cfb", fileKey, kIv16, plainBytes));
        EXPECT_EQ(Slice(r, at + plain.size(), 20), OpensslDigest("sha1", plainBytes));
        // Nothing follows the data digest.
        EXPECT_EQ(r.size(), at + plain.size() + 20);
    }
}

// Sizes are 0, 1, either side of 32768 and one well past it. Both slots hold the same key, so slot
// 1 opens and the second-slot flag stays 0.
TEST_F(FileFormatTest, RoundTripsAtEveryKeyLengthAndChunkBoundary) {
    for (int32_t k : {16, 24, 32}) {
        for (size_t size :
             {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(32769), size_t(100000)}) {
            SCOPED_TRACE(std::to_string(k) + " bytes " + std::to_string(size));
            const std::string name = "f" + std::to_string(k) + "_" + std::to_string(size) + ".bin";
            const std::string plain = Pattern(size, uint32_t(size));
            WriteSource(name, plain);
            const auto key = PasswordKey("pw", k);
            ASSERT_EQ(Encrypt(name, name + ".trv", key, key), ZUZA_OK);
            const auto result = Decrypt(name + ".trv", key);
            ASSERT_EQ(result.status, ZUZA_OK);
            EXPECT_EQ(result.usedSecondSlot, 0);
            // The output keeps the source's name inside the out folder.
            EXPECT_EQ(result.outputPath,
                      root_.workWin() + u"\\out\\" + std::u16string(name.begin(), name.end()));
            EXPECT_EQ(ReadFileBytes(root_.work() / "out" / name), plain);
        }
    }
}

TEST_F(FileFormatTest, AttributesAfterEncryptionAndDecryption) {
    WriteSource("notes.txt", "hello");
    ASSERT_TRUE(platform::SetFileAttributes(Host("notes.txt"),
                                            platform::kAttrReadOnly | platform::kAttrHidden));
    const auto key = PasswordKey("pw", 24);
    ASSERT_EQ(Encrypt("notes.txt", "notes.trv", key, key), ZUZA_OK);
    // The record is read-only after encryption. The source's own flags are cleared to normal but
    // stored in the record, so the decrypted file gets them back.
    EXPECT_EQ(platform::GetFileAttributes(Host("notes.trv")), platform::kAttrReadOnly);
    EXPECT_EQ(platform::GetFileAttributes(Host("notes.txt")), platform::kAttrNormal)
        << "a plain encryption leaves the source normal";
    ASSERT_EQ(Decrypt("notes.trv", key).status, ZUZA_OK);
    EXPECT_EQ(platform::GetFileAttributes(root_.work() / "out" / "notes.txt"),
              platform::kAttrReadOnly | platform::kAttrHidden);
}

// Callers written for the Windows suite parse this line from standard output; its format and its
// 32-bit truncation are what they expect, so neither may be "fixed".
TEST_F(FileFormatTest, EncryptionAnnouncesTheLowThirtyTwoBitsOfTheSize) {
    WriteSource("five.txt", "hello");
    const auto key = PasswordKey("pw", 16);
    ::testing::internal::CaptureStdout();
    const uint32_t status = Encrypt("five.txt", "five.trv", key, key);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, ZUZA_OK);
    EXPECT_EQ(printed, "FileSize:5 bytes.\n");

    struct Case {
        uint64_t size;
        const char* line;
    };
    // FileSizeLine prints the size as a signed 32-bit number: 0x80000000 becomes -2147483648,
    // 0xFFFFFFFF becomes -1, and 0x100000005 keeps only its low bits, 5.
    for (const Case& c :
         {Case{0, "FileSize:0 bytes.\n"}, Case{0x7FFFFFFF, "FileSize:2147483647 bytes.\n"},
          Case{0x80000000, "FileSize:-2147483648 bytes.\n"},
          Case{0xFFFFFFFF, "FileSize:-1 bytes.\n"}, Case{0x100000005, "FileSize:5 bytes.\n"}}) {
        EXPECT_EQ(FileSizeLine(c.size), c.line) << c.size;
    }
}

TEST_F(FileFormatTest, SecondSlotOpensOnlyWithTheCallersSecondSlotKey) {
    WriteSource("a.txt", "payload");
    const auto password = PasswordKey("password", 32);
    const auto storeKey = PasswordKey("key store key", 32);
    const auto stranger = PasswordKey("stranger", 32);
    // Slot 1 is wrapped under the password key and slot 2 under the key-store key.
    ASSERT_EQ(Encrypt("a.txt", "a.trv", password, storeKey), ZUZA_OK);

    struct Case {
        const char* what;
        std::vector<uint8_t> key, secondSlotKey;
        uint32_t status;
        uint8_t usedSecondSlot;
    } cases[] = {
        {"password opens slot 1", password, storeKey, ZUZA_OK, 0},
        {"key-store key as key and second-slot key", storeKey, storeKey, ZUZA_OK, 1},
        {"wrong key, different second-slot key", stranger, storeKey, ZUZA_E_WRONG_PASSWORD, 0},
        {"wrong key, same second-slot key", stranger, stranger, ZUZA_E_WRONG_KEY, 1},
        {"wrong key, no second-slot key", stranger, {}, ZUZA_E_WRONG_KEY, 1},
    };
    // When the key and the second-slot key are equal, or no second-slot key is given, a failed
    // slot 1 leads on to slot 2 and the flag reads 1. A second-slot key unlike the key stops at
    // slot 1 with ZUZA_E_WRONG_PASSWORD.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so the existence and listing checks see only this case's output;
        // Decrypt creates the folder again.
        fs::remove_all(root_.work() / "out");
        const auto result = Decrypt("a.trv", c.key, c.secondSlotKey);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.usedSecondSlot, c.usedSecondSlot);
        EXPECT_EQ(fs::exists(root_.work() / "out" / "a.txt"), c.status == ZUZA_OK);
        EXPECT_EQ(FolderListing(root_.work() / "out").size(), c.status == ZUZA_OK ? 1u : 0u);
    }
}

TEST_F(FileFormatTest, LongOutputPathsAreShortenedKeepingTheExtension) {
    // C:\work\<200 a>\ plus a 60-character name reaches 250 characters.
    const std::string folder(200, 'a');
    fs::create_directories(root_.work() / folder);
    const std::string name = std::string(56, 'n') + ".txt";
    WriteSource(name, "x");
    const auto key = PasswordKey("pw", 16);
    ASSERT_EQ(Encrypt(name, "long.trv", key, key), ZUZA_OK);

    const std::u16string into =
        root_.workWin() + u"\\" + std::u16string(folder.begin(), folder.end());
    const auto result = Decrypt("long.trv", key, {}, into);
    ASSERT_EQ(result.status, ZUZA_OK);
    // The name is cut so the whole path has 249 characters, with ".txt" kept at its end.
    EXPECT_EQ(result.outputPath.size(), 249u);
    EXPECT_TRUE(result.outputPath.ends_with(u".txt"));
    EXPECT_EQ(ReadFileBytes(platform::ToHostPath(result.outputPath)), "x");

    const std::u16string tooDeep = into + u"\\" + std::u16string(50, u'b');
    // With 51 more characters in the folder, decryption is refused with ZUZA_E_PATH_TOO_LONG
    // rather than cut further.
    EXPECT_EQ(Decrypt("long.trv", key, {}, tooDeep).status, ZUZA_E_PATH_TOO_LONG);
}

TEST_F(FileFormatTest, ExistingDestinationsAreNeverTouched) {
    WriteSource("src.txt", "new");
    WriteSource("dst.trv", "old");
    ASSERT_TRUE(platform::SetFileAttributes(Host("src.txt"), platform::kAttrHidden));
    const auto key = PasswordKey("pw", 24);
    // A refused encryption changes neither the destination's bytes nor the source's attributes.
    EXPECT_EQ(Encrypt("src.txt", "dst.trv", key, key), ZUZA_E_EXISTS);
    EXPECT_EQ(ReadFileBytes(Host("dst.trv")), "old");
    EXPECT_EQ(platform::GetFileAttributes(Host("src.txt")), platform::kAttrHidden);

    ASSERT_EQ(Encrypt("src.txt", "src.trv", key, key), ZUZA_OK);
    WriteSource("out/src.txt", "keep me");
    // Decrypting onto an existing file is refused the same way, and the file's content stays.
    EXPECT_EQ(Decrypt("src.trv", key).status, ZUZA_E_EXISTS);
    EXPECT_EQ(ReadFileBytes(root_.work() / "out" / "src.txt"), "keep me");
}

TEST_F(FileFormatTest, ArgumentAndEnvironmentFailures) {
    const auto key = PasswordKey("pw", 24);
    // Each failure has its own status: a missing source gives ZUZA_E_READ, a 20-byte key
    // ZUZA_E_KEY_LENGTH, a 260-character name ZUZA_E_PATH_TOO_LONG and a missing folder
    // ZUZA_E_OPEN.
    EXPECT_EQ(Encrypt("missing.txt", "m.trv", key, key), ZUZA_E_READ);
    WriteSource("s.txt", "data");
    const auto k20 = std::vector<uint8_t>(20, 7);
    EXPECT_EQ(Encrypt("s.txt", "s20.trv", k20, k20), ZUZA_E_KEY_LENGTH);
    EXPECT_FALSE(fs::exists(Host("s20.trv")));
    const std::string longName(260, 'x');
    EXPECT_EQ(Encrypt("s.txt", longName, key, key), ZUZA_E_PATH_TOO_LONG);
    EXPECT_EQ(Encrypt("s.txt", "no-such-folder/s.trv", key, key), ZUZA_E_OPEN);

    // A source held without sharing by someone else cannot be encrypted.
    auto held = platform::File::Open(Host("s.txt"), platform::Access::kRead, platform::kShareNone);
    EXPECT_EQ(Encrypt("s.txt", "held.trv", key, key), ZUZA_E_OPEN);
    held.Close();
    // None of the refused calls left a destination or staging file behind.
    EXPECT_EQ(FolderListing(root_.work()), (std::vector<std::string>{"s.txt"}));
}

TEST_F(FileFormatTest, ASourceTooLargeForASelfDecryptingFileIsRefused) {
    const fs::path big = Host("big.bin");
    { std::ofstream(big).flush(); }
    // 2^31 bytes. Flag 1 with a stub path asks for a self-decrypting file, and at this size that
    // request is refused.
    fs::resize_file(big, uint64_t(1) << 31);  // sparse: takes no space
    const auto key = PasswordKey("pw", 24);
    const std::u16string stub = Win("stub.exe");
    WriteSource("stub.exe", "MZ");
    EXPECT_EQ(ZUZA_DualPasswordFileEncryptW(Win("big.bin").c_str(), nullptr, Win("big.exe").c_str(),
                                            key.data(), key.data(), 24, 1, nullptr, stub.c_str()),
              ZUZA_E_TOO_LARGE_FOR_SFX);
    EXPECT_FALSE(fs::exists(Host("big.exe")));
}

// Progress callbacks are plain function pointers, so their state lives in globals; a nonzero
// g_cancelAt makes Record ask to stop.
int32_t g_cancelAt = 0;
std::vector<int32_t> g_reported;
// Records every percent it is given and returns 1, which cancels, once the percent reaches
// g_cancelAt.
int32_t Record(int32_t percent) {
    g_reported.push_back(percent);
    return (g_cancelAt != 0 && percent >= g_cancelAt) ? 1 : 0;
}

TEST_F(FileFormatTest, ProgressIsReportedOncePerPercentAndCanCancel) {
    // Three MiB plus 123 bytes, enough for many chunks and percent steps.
    WriteSource("p.bin", Pattern(3 * 1024 * 1024 + 123));
    const auto key = PasswordKey("pw", 24);
    g_cancelAt = 0;
    g_reported.clear();
    ASSERT_EQ(Encrypt("p.bin", "p.trv", key, key, nullptr, Record), ZUZA_OK);
    ASSERT_FALSE(g_reported.empty());
    // Reports never go down or above 100, and the last one is 100.
    EXPECT_EQ(g_reported.back(), 100);
    for (size_t i = 1; i < g_reported.size(); ++i) {
        EXPECT_LE(g_reported[i - 1], g_reported[i]);
        EXPECT_LE(g_reported[i], 100);
    }

    g_cancelAt = 40;
    g_reported.clear();
    // Cancelling at 40 percent stops both directions with ZUZA_E_CANCELLED.
    EXPECT_EQ(Encrypt("p.bin", "cancelled.trv", key, key, nullptr, Record), ZUZA_E_CANCELLED);
    g_reported.clear();
    EXPECT_EQ(Decrypt("p.trv", key, {}, u"", Record).status, ZUZA_E_CANCELLED);
    // Neither cancelled call left its destination or any staging file.
    EXPECT_EQ(FolderListing(root_.work()), (std::vector<std::string>{"out", "p.bin", "p.trv"}));
    EXPECT_TRUE(FolderListing(root_.work() / "out").empty()) << "no partial output";
    // Reset so that later uses of Record do not cancel.
    g_cancelAt = 0;
}

int g_pumped = 0;

TEST_F(FileFormatTest, TheCallersMessagesArePumpedBetweenChunks) {
    // Ten chunks of 32768 bytes; the pump must run at least ten times in each direction.
    WriteSource("m.bin", Pattern(10 * 32768));
    const auto key = PasswordKey("pw", 24);
    g_pumped = 0;
    // Counts each time the exports pump the thread's messages.
    platform::SetThreadMessagePump([] { ++g_pumped; });
    ASSERT_EQ(Encrypt("m.bin", "m.trv", key, key), ZUZA_OK);
    const int afterEncrypt = g_pumped;
    ASSERT_EQ(Decrypt("m.trv", key).status, ZUZA_OK);
    // Cleared so later tests run without the counting pump.
    platform::SetThreadMessagePump(nullptr);
    EXPECT_GE(afterEncrypt, 10);
    EXPECT_GE(g_pumped - afterEncrypt, 10);
}

TEST_F(FileFormatTest, DamagedDataIsDetectedAndLeavesNoOutput) {
    WriteSource("d.bin", Pattern(5000));
    const auto key = PasswordKey("pw", 24);
    ASSERT_EQ(Encrypt("d.bin", "d.trv", key, key), ZUZA_OK);
    std::string bytes = ReadFileBytes(Host("d.trv"));
    // 100 bytes from the end lies inside the 5000 data bytes, before the 20-byte digest, so only
    // the data digest can catch the change.
    bytes[bytes.size() - 100] ^= 0x40;
    // The record is read-only after encryption, so it is made normal before it is rewritten.
    ASSERT_TRUE(platform::SetFileAttributes(Host("d.trv"), platform::kAttrNormal));
    WriteFileBytes(Host("d.trv"), bytes);
    EXPECT_EQ(Decrypt("d.trv", key).status, ZUZA_E_DATA_DIGEST);
    EXPECT_TRUE(FolderListing(root_.work() / "out").empty());
}

// Files shorter than four bytes give ZUZA_E_READ. A trailer pointing past the start, or at bytes
// that are not the marker, gives ZUZA_E_NO_MARKER. The two four-byte openings are refused with
// ZUZA_E_KIND, and no case leaves output.
TEST_F(FileFormatTest, FilesWithoutARecordAreRecognisedAsSuch) {
    const auto key = PasswordKey("pw", 24);
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t status;
    } cases[] = {
        {"empty", "", ZUZA_E_READ},
        {"three bytes", "abc", ZUZA_E_READ},
        {"trailer past the start", std::string("plain text") + "\xff\xff\x00\x00",
         ZUZA_E_NO_MARKER},
        {"trailer to a non-marker", std::string("plain text") + "\x08\x00\x00\x00",
         ZUZA_E_NO_MARKER},
        {"unknown kind", std::string("\x07\xd6\xeb\xf8", 4) + "rest of it", ZUZA_E_KIND},
        {"kind three", std::string("\x03\xd6\xeb\xf8", 4) + "rest of it", ZUZA_E_KIND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSource("plain.dat", c.bytes);
        EXPECT_EQ(Decrypt("plain.dat", key).status, c.status);
        // ZUZA_CheckEncryptedFileW answers 1 only for the kind-three case, although decryption
        // refuses that case too.
        EXPECT_EQ(ZUZA_CheckEncryptedFileW(Win("plain.dat").c_str()),
                  std::string(c.what) == "kind three" ? 1 : 0);
        EXPECT_TRUE(FolderListing(root_.work() / "out").empty());
    }
}

TEST_F(FileFormatTest, MalformedRecordsAreRefusedAtEveryTruncation) {
    WriteSource("m.txt", Pattern(300));
    const auto key = PasswordKey("pw", 16);
    ASSERT_EQ(Encrypt("m.txt", "m.trv", key, key, u"hint"), ZUZA_OK);
    const std::string good = ReadFileBytes(Host("m.trv"));
    // The key check and the hint need only the front of the file: a cut either lacks what they
    // read and is refused, or answers as the whole file does (the right password, the hint), and
    // once a cut answers so does every longer one.
    std::optional<size_t> firstKeyAnswer;
    std::optional<size_t> firstHintAnswer;
    // Every prefix of the record, from empty to one byte short, must fail to decrypt.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        WriteSource("cut.trv", good.substr(0, cut));
        const auto result = Decrypt("cut.trv", key);
        EXPECT_NE(result.status, ZUZA_OK) << cut;
        int32_t matched = -1;
        // A cut that answers must answer correctly: the key check matches and the hint reads back
        // whole.
        if (ZUZA_CheckKeyMatched(Win("cut.trv").c_str(), u"pw", &matched) == ZUZA_OK) {
            EXPECT_EQ(matched, 1);
            if (!firstKeyAnswer) firstKeyAnswer = cut;
        } else {
            EXPECT_FALSE(firstKeyAnswer) << "a shorter cut answered the key check";
        }
        char16_t hint[600] = {};
        if (ZUZA_GetHintFromFile(Win("cut.trv").c_str(), hint) == ZUZA_OK) {
            EXPECT_EQ(std::u16string(hint), u"hint");
            if (!firstHintAnswer) firstHintAnswer = cut;
        } else {
            EXPECT_FALSE(firstHintAnswer) << "a shorter cut gave the hint";
        }
    }
    // A file cut before its hint's end has neither.
    EXPECT_GT(firstHintAnswer.value_or(good.size()), size_t(4 + 4 + 8 - 1));
    EXPECT_GT(firstKeyAnswer.value_or(good.size()), size_t(4 + 4 + 8 - 1));
    EXPECT_TRUE(FolderListing(root_.work() / "out").empty());

    // The offsets follow the same layout: the hint length at 4, the name length at 4 + 4 + 8 = 16,
    // and the key length at 16 + 4 + 10 + 4 = 34, after the 10-byte name "m.txt" and the
    // attributes.
    struct Patch {
        const char* what;
        size_t offset;
        uint32_t value;
        uint32_t status;
    } patches[] = {
        {"hint longer than readers hold", 4, 1037, ZUZA_E_READ},
        {"hint running past the file", 4, 0x7fffffff, ZUZA_E_READ},
        {"name longer than readers hold", 4 + 4 + 8, 1023, ZUZA_E_NAME},
        {"key length 20", 4 + 4 + 8 + 4 + 10 + 4, 20, ZUZA_E_KEY_LENGTH},
    };
    for (const auto& p : patches) {
        SCOPED_TRACE(p.what);
        std::string bad = good;
        // Overwrites one 4-byte field in place, in host byte order.
        std::memcpy(bad.data() + p.offset, &p.value, 4);
        WriteSource("bad.trv", bad);
        EXPECT_EQ(Decrypt("bad.trv", key).status, p.status);
    }
}

TEST_F(FileFormatTest, KeyChecksAndHints) {
    WriteSource("k.txt", "data");
    ASSERT_EQ(
        Encrypt("k.txt", "k.trv", PasswordKey("first", 24), PasswordKey("second", 24), u"a hint"),
        ZUZA_OK);
    struct Case {
        const char16_t* password;
        int32_t matched;
    } cases[] = {{u"first", 1}, {u"second", 1}, {u"third", 0}, {u"", 0}};
    // A wide password is matched against both slots: either password gives 1, and any other, the
    // empty one included, gives 0 with ZUZA_OK.
    for (const auto& c : cases) {
        int32_t matched = -1;
        EXPECT_EQ(ZUZA_CheckKeyMatched(Win("k.trv").c_str(), c.password, &matched), ZUZA_OK);
        EXPECT_EQ(matched, c.matched);
    }
    int32_t matched = -1;
    // A raw key is matched only against slot 2: the second key gives 1 and the first gives 0.
    EXPECT_EQ(ZUZA_CheckRandomKeyMatched(Win("k.trv").c_str(), PasswordKey("second", 24).data(),
                                         &matched),
              ZUZA_OK);
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(
        ZUZA_CheckRandomKeyMatched(Win("k.trv").c_str(), PasswordKey("first", 24).data(), &matched),
        ZUZA_OK);
    EXPECT_EQ(matched, 0);
    // A missing file and a null password both give ZUZA_E_READ.
    EXPECT_EQ(ZUZA_CheckKeyMatched(Win("none.trv").c_str(), u"first", &matched), ZUZA_E_READ);
    EXPECT_EQ(ZUZA_CheckKeyMatched(Win("k.trv").c_str(), nullptr, &matched), ZUZA_E_READ);
    EXPECT_EQ(platform::GetFileAttributes(Host("k.trv")), platform::kAttrReadOnly)
        << "a check puts the attributes back";

    // Filled with '#' so unwritten characters show: the hint is copied without a terminator, and a
    // record with no hint leaves the buffer as it was.
    char16_t hint[600];
    std::fill(std::begin(hint), std::end(hint), u'#');
    EXPECT_EQ(ZUZA_GetHintFromFile(Win("k.trv").c_str(), hint), ZUZA_OK);
    EXPECT_EQ(std::u16string(hint, 7), u"a hint#") << "no terminator is written";

    WriteSource("n.txt", "data");
    const auto key = PasswordKey("pw", 24);
    ASSERT_EQ(Encrypt("n.txt", "n.trv", key, key), ZUZA_OK);
    std::fill(std::begin(hint), std::end(hint), u'#');
    EXPECT_EQ(ZUZA_GetHintFromFile(Win("n.trv").c_str(), hint), ZUZA_OK);
    EXPECT_EQ(hint[0], u'#');
}

TEST_F(FileFormatTest, AppendedSelfDecryptingFilesAreFoundThroughTheirTrailer) {
    // With flag 1 and a stub, the output starts with the stub's bytes and the record is appended
    // after them, found later through the trailer.
    WriteSource("stub.exe", "MZ" + Pattern(1000));
    WriteSource("doc.txt", "the document");
    const auto key = PasswordKey("pw", 24);
    ASSERT_EQ(ZUZA_DualPasswordFileEncryptW(Win("doc.txt").c_str(), u"hint", Win("doc.exe").c_str(),
                                            key.data(), key.data(), 24, 1, nullptr,
                                            Win("stub.exe").c_str()),
              ZUZA_OK);
    EXPECT_TRUE(ReadFileBytes(Host("doc.exe")).starts_with("MZ" + Pattern(1000)));
    EXPECT_EQ(ZUZA_CheckSelfExtractEncryptedFile(Win("doc.exe").c_str()), 1);
    EXPECT_EQ(ZUZA_CheckEncryptedFileW(Win("doc.exe").c_str()), 1);
    // The ANSI check reaches the same file through its C: path.
    EXPECT_EQ(ZUZA_CheckEncryptedFileA("C:\\work\\doc.exe"), 1);
    char16_t hint[600] = {};
    EXPECT_EQ(ZUZA_GetHintFromFile(Win("doc.exe").c_str(), hint), ZUZA_OK);
    EXPECT_EQ(std::u16string(hint), u"hint");
    ASSERT_EQ(Decrypt("doc.exe", key).status, ZUZA_OK);
    EXPECT_EQ(ReadFileBytes(root_.work() / "out" / "doc.txt"), "the document");

    // Asking for a self-decrypting file without a stub path fails with ZUZA_E_STUB and writes
    // nothing.
    EXPECT_EQ(ZUZA_DualPasswordFileEncryptW(Win("doc.txt").c_str(), nullptr, Win("x.exe").c_str(),
                                            key.data(), key.data(), 24, 1, nullptr, nullptr),
              ZUZA_E_STUB);
    EXPECT_FALSE(fs::exists(Host("x.exe")));
}

TEST_F(FileFormatTest, AnsiPathsUseTheCodePage) {
    WriteSource("caf\xc3\xa9.txt", "data");  // café, stored as UTF-8 on the host
    const auto key = PasswordKey("pw", 16);
    // The source path carries é as a UTF-16 character, while the destination name is plain ASCII.
    ASSERT_EQ(ZUZA_DualPasswordFileEncryptW((root_.workWin() + u"\\caf\u00e9.txt").c_str(), nullptr,
                                            (root_.workWin() + u"\\cafe.trv").c_str(), key.data(),
                                            key.data(), 16, 0, nullptr, nullptr),
              ZUZA_OK);
    // The ANSI check is given the record's plain ASCII path.
    EXPECT_EQ(ZUZA_CheckEncryptedFileA("C:\\work\\cafe.trv"), 1);
    ASSERT_EQ(Decrypt("cafe.trv", key).status, ZUZA_OK);
    // The decrypted file gets the é in its name back from the record.
    EXPECT_TRUE(fs::exists(root_.work() / "out" / "caf\xc3\xa9.txt"));
}

}  // namespace
}  // namespace tarvos::ciphercore::test
