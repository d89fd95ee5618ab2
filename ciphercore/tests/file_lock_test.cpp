// File locks: the exact bytes a lock writes, which keys still open a locked file, the files a lock
// refuses, truncated records and the attributes around a lock.

#include <gtest/gtest.h>

#include <cstring>

#include "ciphercore/status.h"
#include "file_fixture.h"
#include "platform/file.h"

namespace tarvos::ciphercore::test {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::ReadFileBytes;

// Number of bytes a lock overwrites at the start of slot 1. The truncation test expects every file
// shorter than slot + 16 bytes to be refused.
constexpr size_t kLockLength = 16;

// Reads four bytes at at in the machine's own byte order, using memcpy so alignment does not
// matter. Nothing checks that at + 4 fits inside bytes, so callers pass offsets inside a whole
// record.
uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Where slot 1 starts in a record written by Encrypt: marker, hint, name, attributes, key length,
// key check.
size_t SlotOneOffset(const std::u16string& hint, const std::string& sourceName) {
    // Each std::string char counts as one UTF-16 unit, which holds for ASCII names. For "doc.txt"
    // without a hint this gives 4 + 4 + 14 + 4 + 4 + 20 = 50. With the 12-unit hint "ask the
    // desk", the hint adds 4 + 24, giving 78. Either way the key length field sits at slot - 24.
    size_t at = 4;
    if (!hint.empty()) at += 4 + 2 * hint.size();
    return at + 4 + 2 * sourceName.size() + 4 + 4 + 20;
}

// Returns a copy with bytes slot to slot + 15 set to 0x01, which is the expected locked form. The
// loop stops at the string's end, so on a short input it changes only the bytes that are there.
std::string Locked(std::string bytes, size_t slot) {
    for (size_t i = slot; i < slot + kLockLength && i < bytes.size(); ++i)
        bytes[i] = '\x01';
    return bytes;
}

class FileLockTest : public FileFixture {
protected:
    uint32_t Lock(const std::string& name) const { return ZUZA_LockFileW(Win(name).c_str()); }
    int32_t IsLocked(const std::string& name) const {
        return ZUZA_CheckLockedFileW(Win(name).c_str());
    }
    int32_t IsLockedAnsi(const std::string& name) const {
        return ZUZA_CheckLockedFileA(("C:\\work\\" + name).c_str());
    }
};

TEST_F(FileLockTest, ALockLeavesOnlyTheSecondSlotOpen) {
    const std::string source = "doc.txt";
    const std::string plain = Pattern(3000, 7);
    WriteSource(source, plain);
    // Each key length 16, 24 and 32 runs with and without a hint, and each writes its own output
    // file. This checks the hint-dependent slot offset and the key length field in all six
    // layouts.
    for (int32_t k : {16, 24, 32}) {
        for (const std::u16string hint : {u"", u"ask the desk"}) {
            SCOPED_TRACE(std::to_string(k) + (hint.empty() ? " without hint" : " with hint"));
            const std::string name = "doc" + std::to_string(k) + (hint.empty() ? "" : "h") + ".trv";
            const auto first = PasswordKey("first", k);
            const auto second = PasswordKey("second", k);
            // An empty hint is passed as nullptr, so the hint-free layout, with no hint bytes at
            // all, is the one written.
            ASSERT_EQ(Encrypt(source, name, first, second, hint.empty() ? nullptr : hint.c_str()),
                      ZUZA_OK);
            const std::string before = ReadFileBytes(Host(name));
            const size_t slot = SlotOneOffset(hint, source);
            // Checking the key length 24 bytes before the slot confirms that SlotOneOffset matches
            // the real record before the byte comparisons below depend on it.
            ASSERT_EQ(U32(before, slot - 24), uint32_t(k)) << "the key length precedes the slot";
            const auto attributes = platform::GetFileAttributes(Host(name));
            EXPECT_EQ(IsLocked(name), 0);
            EXPECT_EQ(IsLockedAnsi(name), 0);

            ASSERT_EQ(Lock(name), ZUZA_OK);
            const std::string after = ReadFileBytes(Host(name));
            // Comparing whole files also proves that the file length did not change.
            EXPECT_EQ(after, Locked(before, slot)) << "only the first 16 bytes of slot 1 change";
            EXPECT_EQ(platform::GetFileAttributes(Host(name)), attributes);
            EXPECT_EQ(IsLocked(name), 1);
            EXPECT_EQ(IsLockedAnsi(name), 1);

            // After the lock, the first password with a different second-slot key reports a wrong
            // password. With itself or nothing as the second key it reports a wrong key. Only the
            // second-slot key as both succeeds, through slot 2, and restores the plain text.
            struct Case {
                const char* what;
                std::vector<uint8_t> key, secondSlotKey;
                uint32_t status;
            } cases[] = {
                {"password, different second-slot key", first, second, ZUZA_E_WRONG_PASSWORD},
                {"password as both", first, first, ZUZA_E_WRONG_KEY},
                {"password alone", first, {}, ZUZA_E_WRONG_KEY},
                {"second-slot key as both", second, second, ZUZA_OK},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                // Clearing the output folder before each case keeps an earlier decrypt's output
                // from passing the content check.
                fs::remove_all(root_.work() / "out");
                const auto result = Decrypt(name, c.key, c.secondSlotKey);
                EXPECT_EQ(result.status, c.status);
                if (c.status == ZUZA_OK) {
                    EXPECT_EQ(result.usedSecondSlot, 1);
                    EXPECT_EQ(ReadFileBytes(root_.work() / "out" / source), plain);
                }
            }

            // A second lock, through the other export, writes the same bytes again.
            EXPECT_EQ(ZUZA_LockFileA(Win(name).c_str()), ZUZA_OK);
            // Equal bytes after the second lock show that locking an already locked file rewrites
            // the same 16 bytes.
            EXPECT_EQ(ReadFileBytes(Host(name)), after);
            EXPECT_EQ(platform::GetFileAttributes(Host(name)), attributes);
        }
    }
}

// The six cases run in order on the same files, so the later a.trv cases lock a file that is
// already locked. Each case must end with exactly the attributes set before it, whether the lock
// succeeds or refuses plain.txt for its missing marker.
TEST_F(FileLockTest, AttributesAreTheSameAfterALock) {
    WriteSource("a.txt", "attributes");
    const auto key = PasswordKey("pw", 24);
    ASSERT_EQ(Encrypt("a.txt", "a.trv", key, key), ZUZA_OK);
    WriteSource("plain.txt", "not encrypted at all");
    struct Case {
        const char* file;
        uint32_t attributes;
        uint32_t status;
    } cases[] = {
        {"a.trv", platform::kAttrReadOnly, ZUZA_OK},
        {"a.trv", platform::kAttrReadOnly | platform::kAttrHidden, ZUZA_OK},
        {"a.trv", platform::kAttrHidden | platform::kAttrArchive, ZUZA_OK},
        {"a.trv", platform::kAttrNormal, ZUZA_OK},
        {"plain.txt", platform::kAttrReadOnly | platform::kAttrSystem, ZUZA_E_NO_MARKER},
        {"plain.txt", platform::kAttrHidden, ZUZA_E_NO_MARKER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.attributes));
        // Attributes are set before each lock. A successful lock on a read-only file must
        // therefore still leave it read-only.
        ASSERT_TRUE(platform::SetFileAttributes(Host(c.file), c.attributes));
        EXPECT_EQ(Lock(c.file), c.status);
        EXPECT_EQ(platform::GetFileAttributes(Host(c.file)), c.attributes);
    }
}

TEST_F(FileLockTest, FilesWithoutARecordAtTheStartAreRefusedUntouched) {
    const auto key = PasswordKey("pw", 24);
    WriteSource("doc.txt", "the document");
    WriteSource("stub.exe", "MZ" + Pattern(500));
    // An old-style self-decrypting file: the stub's bytes, then the record and its trailer.
    ASSERT_EQ(ZUZA_DualPasswordFileEncryptW(Win("doc.txt").c_str(), nullptr, Win("old.exe").c_str(),
                                            key.data(), key.data(), 24, 1, nullptr,
                                            Win("stub.exe").c_str()),
              ZUZA_OK);
    // old.exe is recognized as encrypted. Its refusal below therefore comes from the record not
    // starting the file, not from a missing record.
    ASSERT_EQ(ZUZA_CheckEncryptedFileW(Win("old.exe").c_str()), 1);
    WriteSource("plain.txt", "hello, this file was never encrypted");
    WriteSource("short.bin", "\x04\xd6");
    WriteSource("empty.bin", "");

    struct Case {
        const char* file;
        uint32_t status;  // 0: any failure
    } cases[] = {
        {"missing.trv", ZUZA_E_OPEN},
        {"old.exe", ZUZA_E_NO_MARKER},
        {"plain.txt", ZUZA_E_NO_MARKER},
        {"stub.exe", ZUZA_E_NO_MARKER},
        {"short.bin", 0},
        {"empty.bin", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // missing.trv does not exist, so before stays empty, and the existence check afterwards
        // shows that a failed lock does not create the file.
        const bool exists = fs::exists(Host(c.file));
        const std::string before = exists ? ReadFileBytes(Host(c.file)) : "";
        const uint32_t status = Lock(c.file);
        // Where the table gives 0, any non-OK status passes. Every case must still fail, keep its
        // bytes and read as not locked through both check exports.
        if (c.status != 0) {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_NE(status, ZUZA_OK);
        EXPECT_EQ(fs::exists(Host(c.file)), exists);
        if (exists) {
            EXPECT_EQ(ReadFileBytes(Host(c.file)), before);
        }
        EXPECT_EQ(IsLocked(c.file), 0);
        EXPECT_EQ(IsLockedAnsi(c.file), 0);
    }
    EXPECT_EQ(Decrypt("old.exe", key).status, ZUZA_OK) << "the refused file still opens";

    // For a null path the lock fails and both checks return 0, the same answer as for an unlocked
    // file.
    EXPECT_NE(ZUZA_LockFileW(nullptr), ZUZA_OK);
    EXPECT_EQ(ZUZA_CheckLockedFileW(nullptr), 0);
    EXPECT_EQ(ZUZA_CheckLockedFileA(nullptr), 0);
}

// Every prefix of a good hinted record, from empty to one byte short, is locked in turn. The file
// must keep its length. Cuts ending before slot + 16 must be refused, and longer ones may either
// be refused untouched or hold exactly the locked form of that prefix.
TEST_F(FileLockTest, ATruncatedRecordIsNeverExtended) {
    const std::u16string hint = u"hint";
    WriteSource("t.txt", Pattern(100, 3));
    const auto key = PasswordKey("pw", 32);
    ASSERT_EQ(Encrypt("t.txt", "t.trv", key, key, hint.c_str()), ZUZA_OK);
    const std::string good = ReadFileBytes(Host("t.trv"));
    const size_t slot = SlotOneOffset(hint, "t.txt");
    // 32 is the key length given to Encrypt, which confirms the slot offset for a hinted record
    // made from t.txt.
    ASSERT_EQ(U32(good, slot - 24), 32u);
    const std::string locked = Locked(good, slot);

    for (size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string part = good.substr(0, cut);
        WriteSource("cut.trv", part);
        const uint32_t status = Lock("cut.trv");
        const std::string after = ReadFileBytes(Host("cut.trv"));
        EXPECT_EQ(after.size(), cut);
        if (cut < slot + kLockLength) {
            EXPECT_NE(status, ZUZA_OK) << "the bytes to overwrite are not all there";
        }
        // Whatever the outcome, the file holds the bytes it had or their locked form.
        EXPECT_EQ(after, status == ZUZA_OK ? locked.substr(0, cut) : part);
        // IsLocked must agree with the lock's own status for each cut.
        EXPECT_EQ(IsLocked("cut.trv"), status == ZUZA_OK ? 1 : 0);
    }
}

TEST_F(FileLockTest, TheAnsiCheckConvertsItsPathThroughTheCodePage) {
    WriteSource("caf\xc3\xa9.txt", "data");  // café, stored as UTF-8 on the host
    const auto key = PasswordKey("pw", 16);
    // The wide path names the file with U+00E9, so the record is written through the wide export.
    const std::u16string wide = root_.workWin() + u"\\caf\u00e9.trv";
    ASSERT_EQ(ZUZA_DualPasswordFileEncryptW((root_.workWin() + u"\\caf\u00e9.txt").c_str(), nullptr,
                                            wide.c_str(), key.data(), key.data(), 16, 0, nullptr,
                                            nullptr),
              ZUZA_OK);
    const char* ansi = "C:\\work\\caf\xe9.trv";  // é is 0xE9 in Windows-1252
    // The narrow check reads 0 before the lock and 1 after it. This shows that byte 0xE9 in the
    // narrow path resolves to the same file that the wide path names.
    EXPECT_EQ(ZUZA_CheckLockedFileA(ansi), 0);
    ASSERT_EQ(ZUZA_LockFileW(wide.c_str()), ZUZA_OK);
    EXPECT_EQ(ZUZA_CheckLockedFileA(ansi), 1);
    EXPECT_EQ(ZUZA_CheckLockedFileW(wide.c_str()), 1);
}

}  // namespace
}  // namespace tarvos::ciphercore::test
