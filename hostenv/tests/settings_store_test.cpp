// Reading and writing settings: repair with defaults, registry size conventions, the derived
// folders, the firewall entry, the ANSI forms and the stored system error.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostenv_fixture.h"
#include "platform/win_error.h"

namespace tarvos::hostenv_tests {
namespace {

using registry::Root;

// Checks how setting reads and writes behave at the registry and at the buffer edges. Absent or
// rule-breaking values are replaced by their default on read. Byte counts include the terminator
// and report the size needed when the buffer is too small. The derived folder items 69 to 71
// append a subfolder to sSystemDir, and item 29 and the firewall calls build a firewall list
// entry. The ANSI forms convert text and count characters instead of bytes. The last system error
// is kept per thread.
TEST_F(HostEnvTest, AnAbsentFlagIsWrittenWithItsDefaultAndReadBack) {
    const ReadResult read = ReadItem(1);
    EXPECT_EQ(read.status, HT_OK);
    EXPECT_EQ(read.text, u"1");
    EXPECT_EQ(UserValue(u"bEnableFlag"), u"1");
}

TEST_F(HostEnvTest, AFlagHolding7IsOverwrittenWithItsDefault) {
    // "7" breaks the 0/1 rule of the flag, so the read treats it like an absent value and writes
    // the default "1" back.
    SetString(Root::kCurrentUser, kSuiteKey, u"bEnableFlag", u"7");
    const ReadResult read = ReadItem(1);
    EXPECT_EQ(read.status, HT_OK);
    EXPECT_EQ(read.text, u"1");
    EXPECT_EQ(UserValue(u"bEnableFlag"), u"1");
}

TEST_F(HostEnvTest, AnAbsentItemWithoutDefaultIsNotFoundAndNothingIsWritten) {
    EXPECT_EQ(ReadItem(3).status, HT_E_NOT_FOUND);
    EXPECT_FALSE(UserValue(u"sTempDir").has_value());
    // A failed read also stores the system error; here it is the file-not-found code of the
    // missing value.
    EXPECT_EQ(HT_GetLastErrorCode(), platform::kErrorFileNotFound);
}

TEST_F(HostEnvTest, TheInvalidItem22CannotBeReadOrWritten) {
    EXPECT_EQ(ReadItem(22).status, HT_E_INVALID);
    EXPECT_EQ(HT_WriteINIFileW(22, u"1"), HT_E_RULE);
}

TEST_F(HostEnvTest, ARuleBreakingWriteLeavesTheValueAlone) {
    ASSERT_EQ(HT_WriteINIFileW(0, u"0"), HT_OK);
    EXPECT_EQ(HT_WriteINIFileW(0, u"abc"), HT_E_RULE);
    EXPECT_EQ(UserValue(u"iEncryptionStrength"), u"0");
    // A rule-breaking write does not block later valid writes; the value moves straight from "0"
    // to "2".
    EXPECT_EQ(HT_WriteINIFileW(0, u"2"), HT_OK);
    EXPECT_EQ(UserValue(u"iEncryptionStrength"), u"2");
}

TEST_F(HostEnvTest, NumberItemsAreDwordsExchangedAsDecimalText) {
    constexpr std::u16string_view kMarketing = u"SOFTWARE\\Qarnco Vinterra\\PlacementMarketing";
    SetDword(Root::kCurrentUser, kMarketing, u"CycleTime", 120);
    EXPECT_EQ(ReadItem(47).text, u"120");
    SetDword(Root::kCurrentUser, kMarketing, u"CycleTime", 0xFFFFFFFFu);
    // The DWORD is handed back as a signed 32-bit number, so 0xFFFFFFFF reads as "-1".
    EXPECT_EQ(ReadItem(47).text, u"-1");

    // Written with the run-time's long conversion: leading digits, saturated at 32 bits.
    struct Case {
        std::u16string_view text;
        uint32_t stored;
    };
    // "77 days" keeps its leading digits, "abc" becomes 0, "-5" is stored as its 32-bit two's
    // complement, and "99999999999" saturates at 0x7FFFFFFF.
    for (const Case& c : {Case{u"77 days", 77}, Case{u"abc", 0}, Case{u"-5", uint32_t(-5)},
                          Case{u"99999999999", 0x7FFFFFFFu}}) {
        ASSERT_EQ(HT_WriteINIFileW(47, std::u16string(c.text).c_str()), HT_OK);
        const auto stored = GetValue(Root::kCurrentUser, kMarketing, u"CycleTime");
        ASSERT_TRUE(stored.has_value());
        ASSERT_EQ(stored->type, registry::kDword);
        uint32_t value = 0;
        std::memcpy(&value, stored->data.data(), 4);
        EXPECT_EQ(value, c.stored) << Narrow(c.text);
    }
}

TEST_F(HostEnvTest, FolderItemsAppendTheirSubFolderAsAPathComponent) {
    struct Case {
        int32_t item;
        std::u16string_view stored;
        std::u16string_view read;
    };
    // A trailing backslash on the folder is not doubled. Item 69 and item 71 both append x86 and
    // item 70 appends x64, always ending with a backslash.
    const Case cases[] = {
        {69, u"C:\\Program Files\\Tarvos", u"C:\\Program Files\\Tarvos\\x86\\"},
        {69, u"C:\\Program Files\\Tarvos\\", u"C:\\Program Files\\Tarvos\\x86\\"},
        {70, u"C:\\Program Files\\Tarvos", u"C:\\Program Files\\Tarvos\\x64\\"},
        {71, u"C:\\Program Files\\Tarvos\\", u"C:\\Program Files\\Tarvos\\x86\\"},
    };
    for (const Case& c : cases) {
        SetString(Root::kCurrentUser, kSuiteKey, u"sSystemDir", c.stored);
        const ReadResult read = ReadItem(c.item);
        EXPECT_EQ(read.status, HT_OK);
        EXPECT_EQ(read.text, c.read);
        // Byte count with the terminator. "C:\Program Files\Tarvos\x86\" has 28 characters, so (28
        // + 1) * 2 = 58.
        EXPECT_EQ(read.count, (c.read.size() + 1) * 2);
        // The folder itself is what item 2 still reads.
        EXPECT_EQ(ReadItem(2).text, c.stored);
    }
}

TEST_F(HostEnvTest, TheAppendedSubFolderMustFitTheBuffer) {
    SetString(Root::kCurrentUser, kSuiteKey, u"sSystemDir", u"C:\\T");
    // "C:\T" fits in 10 bytes, "C:\T\x86\" (9 characters and the terminator) does not.
    const ReadResult read = ReadItem(69, 10);
    EXPECT_EQ(read.status, HT_E_BUFFER);
    EXPECT_EQ(read.count, 20u);
    EXPECT_EQ(ReadItem(69, 20).text, u"C:\\T\\x86\\");
}

TEST_F(HostEnvTest, ByteCountsFollowTheRegistryConvention) {
    SetString(Root::kCurrentUser, kSuiteKey, u"sTempDir", u"C:\\Temp");
    ReadResult read = ReadItem(3, 100);
    EXPECT_EQ(read.status, HT_OK);
    // (7 + 1) * 2 = 16 bytes.
    EXPECT_EQ(read.count, 16u);  // 7 characters and the terminator

    read = ReadItem(3, 8);
    EXPECT_EQ(read.status, HT_E_BUFFER);
    EXPECT_EQ(read.count, 16u);  // the size needed

    // A buffer of exactly the needed size is enough; the terminator's two bytes are part of the
    // 16.
    read = ReadItem(3, 16);
    EXPECT_EQ(read.status, HT_OK);
    EXPECT_EQ(read.text, u"C:\\Temp");
}

TEST_F(HostEnvTest, AZeroByteCountFailsBeforeTheRegistryIsTouched) {
    uint32_t count = 0;
    char16_t buffer[4] = {u'x', u'y', u'z', 0};
    // A zero count is checked before any registry work, so the buffer keeps 'x' and no default is
    // written.
    EXPECT_EQ(HT_ReadINIFileW(1, buffer, &count), HT_E_BUFFER);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer[0], u'x');
    // Item 1 would have been repaired with its default had the read gone to the registry.
    EXPECT_FALSE(UserValue(u"bEnableFlag").has_value());
}

TEST_F(HostEnvTest, ReadsClearTheWholeBufferFirst) {
    SetString(Root::kCurrentUser, kSuiteKey, u"sTempDir", u"ab");
    std::vector<char16_t> buffer(16, u'#');
    // 32 bytes is all 16 char16_t of the buffer. Every unit after "ab" must be zero, not just the
    // one terminator.
    uint32_t count = 32;
    ASSERT_EQ(HT_ReadINIFileW(3, buffer.data(), &count), HT_OK);
    for (size_t i = 2; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0) << i;
}

TEST_F(HostEnvTest, TextStoredWithoutTerminatorIsNeverHandedBackUnterminated) {
    registry::Key key;
    ASSERT_EQ(registry::Key::Open(Root::kCurrentUser, kSuiteKey, registry::kSetValue, key), 0u);
    // Eight bytes with no terminating zero, stored directly so the library's own writes cannot add
    // one.
    const char16_t raw[] = {u'a', u'b', u'c', u'd'};
    ASSERT_EQ(key.SetValue(u"sTempDir", registry::kString,
                           {reinterpret_cast<const uint8_t*>(raw), sizeof raw}),
              0u);
    ReadResult read = ReadItem(3, 8);
    EXPECT_EQ(read.status, HT_E_BUFFER);
    // The count needed includes a terminator the stored data lacks: 8 bytes of text plus 2 makes
    // 10.
    EXPECT_EQ(read.count, 10u);
    read = ReadItem(3, 10);
    EXPECT_EQ(read.status, HT_OK);
    EXPECT_EQ(read.text, u"abcd");
}

TEST_F(HostEnvTest, WithoutTheUserSuiteKeyReadsAreNotFoundAndCreateNothing) {
    // The fixture creates this key, so deleting it tests the state of a machine before setup.
    ASSERT_EQ(registry::DeleteTree(Root::kCurrentUser, kSuiteKey), 0u);
    EXPECT_EQ(ReadItem(1).status, HT_E_NOT_FOUND);
    EXPECT_EQ(HT_WriteINIFileW(1, u"1"), HT_E_NOT_FOUND);
    // Neither the failed read nor the failed write recreates the key.
    EXPECT_FALSE(KeyExists(Root::kCurrentUser, kSuiteKey));
}

TEST_F(HostEnvTest, TheFirewallEntryNamesTheApplicationAndEnablesIt) {
    ASSERT_EQ(HT_WriteINIFileW(29, u"C:\\Apps\\tool.exe"), HT_OK);
    constexpr std::u16string_view kList =
        u"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
        u"StandardProfile\\AuthorizedApplications\\List";
    EXPECT_EQ(GetString(Root::kLocalMachine, kList, u"C:\\Apps\\tool.exe"),
              u"C:\\Apps\\tool.exe:*:Enabled:tool");
    EXPECT_EQ(HT_AddAppsToFirewallAuthenticatedAppsListA("C:\\Apps\\other.v2.exe"), HT_OK);
    EXPECT_EQ(GetString(Root::kLocalMachine, kList, u"C:\\Apps\\other.v2.exe"),
              u"C:\\Apps\\other.v2.exe:*:Enabled:other.v2");
    EXPECT_EQ(HT_AddAppsToFirewallAuthenticatedAppsListW(u"C:\\Apps\\third.exe"), HT_OK);
    EXPECT_TRUE(GetString(Root::kLocalMachine, kList, u"C:\\Apps\\third.exe").has_value());
}

TEST_F(HostEnvTest, AnsiReadsCountCharacters) {
    SetString(Root::kCurrentUser, kSuiteKey, u"sTempDir", u"C:\\Caf\u00e9");
    AnsiReadResult read = ReadItemAnsi(3, 260);
    EXPECT_EQ(read.status, HT_OK);
    EXPECT_EQ(read.text, "C:\\Caf\xe9");
    // ANSI counts are in characters: 7 characters plus the terminator is 8, and é is one byte in
    // the ANSI text.
    EXPECT_EQ(read.count, 8u);

    read = ReadItemAnsi(3, 4);
    EXPECT_EQ(read.status, HT_E_BUFFER);
    // A 4-character buffer is too small; the needed count, 8, is the 16-byte wide size halved.
    EXPECT_EQ(read.count, 8u);  // half of the 16 bytes needed
}

TEST_F(HostEnvTest, AnsiWritesConvertAndKeepTheirLimit) {
    EXPECT_EQ(HT_WriteINIFileA(7, "Caf\xe9"), HT_OK);
    EXPECT_EQ(UserValue(u"sEncryptionFolderBanner"), u"Caf\u00e9");
    EXPECT_EQ(HT_WriteINIFileA(7, std::string(256, 'a').c_str()), HT_OK);
    // 256 characters are accepted and 257 answer HT_E_GENERAL. The earlier 256-character value
    // stays in place.
    EXPECT_EQ(HT_WriteINIFileA(7, std::string(257, 'a').c_str()), HT_E_GENERAL);
    EXPECT_EQ(UserValue(u"sEncryptionFolderBanner"), std::u16string(256, u'a'));
    EXPECT_EQ(HT_WriteINIFileA(0, "abc"), HT_E_RULE);
}

TEST_F(HostEnvTest, NullArgumentsAreInvalid) {
    uint32_t count = 10;
    EXPECT_EQ(HT_ReadINIFileW(1, nullptr, &count), HT_E_INVALID);
    char16_t buffer[8];
    EXPECT_EQ(HT_ReadINIFileW(1, buffer, nullptr), HT_E_INVALID);
    EXPECT_EQ(HT_WriteINIFileW(1, nullptr), HT_E_INVALID);
    EXPECT_EQ(HT_WriteINIFileA(1, nullptr), HT_E_INVALID);
    EXPECT_EQ(HT_ReadINIFileA(1, nullptr, &count), HT_E_INVALID);
}

TEST_F(HostEnvTest, MachineItemsLiveInTheMachineSuiteKey) {
    ASSERT_EQ(HT_WriteINIFileW(18, u"7"), HT_OK);
    // An empty text is a valid value for these items; only items with a rule refuse it.
    ASSERT_EQ(HT_WriteINIFileW(25, u""), HT_OK);
    EXPECT_EQ(GetString(Root::kLocalMachine, kSuiteKey, u"sPSDStatus"), u"7");
    EXPECT_EQ(GetString(Root::kLocalMachine, kSuiteKey, u"sPSDLetter"), u"");
    EXPECT_FALSE(UserValue(u"sPSDStatus").has_value());
}

TEST(LastErrorCode, IsKeptPerThreadAndStartsAtZero) {
    // Only a machine root, without the fixture's suite key, so the read below fails.
    testing::TempMachineRoot root;
    EXPECT_EQ(ReadItem(3).status, HT_E_NOT_FOUND);  // no user suite key
    EXPECT_EQ(HT_GetLastErrorCode(), platform::kErrorFileNotFound);
    uint32_t seenByAnotherThread = 1;
    // A new thread has its own last error, which starts at zero, and reading it does not disturb
    // this thread's value.
    std::thread([&] { seenByAnotherThread = HT_GetLastErrorCode(); }).join();
    EXPECT_EQ(seenByAnotherThread, 0u);
    EXPECT_EQ(HT_GetLastErrorCode(), platform::kErrorFileNotFound);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
