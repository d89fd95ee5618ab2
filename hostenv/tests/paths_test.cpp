// The Coffer image path, the temporary folder and the path-component append.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "hostenv_fixture.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"

namespace tarvos::hostenv_tests {
namespace {

TEST_F(HostEnvTest, DiskFilePathAcceptsUpTo260Characters) {
    // "C:\" is 3 units and 257 more make exactly 260.
    const std::u16string path260 = u"C:\\" + std::u16string(257, u'p');
    ASSERT_EQ(path260.size(), 260u);
    EXPECT_EQ(HT_SetPSDDiskFilePathW(path260.c_str()), HT_OK);
    EXPECT_EQ(UserValue(u"sVirtualDiskFilePath"), path260);

    const std::u16string path261 = path260 + u"q";
    // 261 units are refused and the stored value stays the 260-unit one.
    EXPECT_EQ(HT_SetPSDDiskFilePathW(path261.c_str()), HT_E_INVALID);
    EXPECT_EQ(UserValue(u"sVirtualDiskFilePath"), path260);
    EXPECT_EQ(HT_SetPSDDiskFilePathA(std::string(261, 'p').c_str()), HT_E_INVALID);
    EXPECT_EQ(HT_SetPSDDiskFilePathW(nullptr), HT_E_INVALID);
}

TEST_F(HostEnvTest, DiskFilePathRoundTripsInBothForms) {
    // Written through the ANSI form and read back through both forms, so the conversion is checked
    // in each direction.
    ASSERT_EQ(HT_SetPSDDiskFilePathA("C:\\Users\\ann\\Coffer.vmdf"), HT_OK);
    char16_t wide[260];
    EXPECT_EQ(HT_GetPSDDiskFilePathW(wide), HT_OK);
    EXPECT_EQ(std::u16string(wide), u"C:\\Users\\ann\\Coffer.vmdf");
    char ansi[260];
    EXPECT_EQ(HT_GetPSDDiskFilePathA(ansi), HT_OK);
    EXPECT_STREQ(ansi, "C:\\Users\\ann\\Coffer.vmdf");
}

TEST_F(HostEnvTest, AnImagePathTooLongForTheBufferIsReportedNotCopied) {
    // Written by someone else, 300 characters do not fit the 260 the callers provide.
    SetString(registry::Root::kCurrentUser, kSuiteKey, u"sVirtualDiskFilePath",
              u"C:\\" + std::u16string(297, u'p'));
    char16_t wide[260 + 8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    EXPECT_EQ(HT_GetPSDDiskFilePathW(wide), HT_E_BUFFER);
    // Index 260 lies just past the 260 units the call may use; it must keep its guard, since
    // nothing may be written there.
    EXPECT_EQ(wide[260], u'#');
}

TEST_F(HostEnvTest, TemporaryFolderIsTheUsersTempWithTarvosBelowIt) {
    const std::u16string temp = platform::TempFolder(platform::CurrentAccount());
    const std::u16string expected = temp + u"\\Tarvos\\";
    char16_t buffer[300];
    uint32_t count = 300;
    ASSERT_EQ(HT_GetTempFolderPathW(buffer, &count), HT_OK);
    EXPECT_EQ(std::u16string(buffer), expected);
    // On success the count comes back as the length including the terminator.
    EXPECT_EQ(count, expected.size() + 1);
    EXPECT_TRUE(std::filesystem::is_directory(Host(expected)));
    // A second call finds the folder there already.
    count = 300;
    // The Tarvos folder already exists from the first call, and its presence must not turn into an
    // error.
    EXPECT_EQ(HT_GetTempFolderPathW(buffer, &count), HT_OK);

    char ansi[300];
    count = 300;
    ASSERT_EQ(HT_GetTempFolderPathA(ansi, &count), HT_OK);
    EXPECT_EQ(std::string(ansi), Narrow(expected));
}

TEST_F(HostEnvTest, TemporaryFolderReportsTheSizeItNeeds) {
    char16_t buffer[8];
    uint32_t count = 8;
    // An 8-unit buffer is too small. The call fails and rewrites the count to the size it needs.
    EXPECT_EQ(HT_GetTempFolderPathW(buffer, &count), HT_E_BUFFER);
    const uint32_t needed = count;
    EXPECT_GT(needed, 8u);
    char ansi[8];
    count = 8;
    EXPECT_EQ(HT_GetTempFolderPathA(ansi, &count), HT_E_BUFFER);
    // The ANSI form reports the same figure as the wide form.
    EXPECT_EQ(count, needed);
}

TEST(PathAppend, AppendsOneComponentWhenItFits) {
    struct Case {
        const char16_t* start;
        uint32_t size;
        const char16_t* text;
        int32_t result;
        const char16_t* end;
    };
    // A separator is added only when the start lacks one. The size counts the terminator: "C:\a\b"
    // is 6 units and needs 7. An empty text, an empty start or a zero size each give 0 and leave
    // the buffer unchanged.
    const Case cases[] = {
        {u"C:\\a", 32, u"b", 1, u"C:\\a\\b"},
        {u"C:\\a\\", 32, u"b", 1, u"C:\\a\\b"},
        {u"C:\\a", 7, u"b", 1, u"C:\\a\\b"},  // exactly fits with the terminator
        {u"C:\\a", 6, u"b", 0, u"C:\\a"},     // one short: unchanged
        {u"C:\\a", 32, u"", 0, u"C:\\a"},
        {u"", 32, u"b", 0, u""},
        {u"C:\\a", 0, u"b", 0, u"C:\\a"},
        {u"C:\\abcdef", 4, u"b", 0, u"C:\\abcdef"},  // size smaller than the text already there
    };
    for (const Case& c : cases) {
        char16_t buffer[64] = {};
        std::char_traits<char16_t>::copy(buffer, c.start,
                                         std::char_traits<char16_t>::length(c.start));
        EXPECT_EQ(PathAppendW_s(buffer, c.size, c.text), c.result);
        EXPECT_EQ(std::u16string(buffer), c.end);
        char16_t again[64] = {};
        std::char_traits<char16_t>::copy(again, c.start,
                                         std::char_traits<char16_t>::length(c.start));
        // RegAppendW_s is checked only for its result here, not for the text it leaves.
        EXPECT_EQ(RegAppendW_s(again, c.size, c.text), c.result);
    }
    char16_t buffer[8] = u"C:\\";
    // A null buffer or null text is refused with 0.
    EXPECT_EQ(PathAppendW_s(nullptr, 8, u"x"), 0);
    EXPECT_EQ(PathAppendW_s(buffer, 8, nullptr), 0);

    char ansi[16] = "C:\\dir";
    // "C:\dir\file.txt" is 15 chars and fits the 16-byte buffer exactly with its terminator.
    EXPECT_EQ(PathAppendA_s(ansi, sizeof ansi, "file.txt"), 1);
    EXPECT_STREQ(ansi, "C:\\dir\\file.txt");
    // Adding "\more" would need 21 bytes, so the call refuses and leaves the buffer as it was.
    EXPECT_EQ(RegAppendA_s(ansi, sizeof ansi, "more"), 0);
    EXPECT_STREQ(ansi, "C:\\dir\\file.txt");
}

TEST(TraceLogPath, IsAConstant) {
    EXPECT_EQ(std::u16string(HT_Get_TRACE_LOG_PATH()), u"c:\\hostenv.log");
}

}  // namespace
}  // namespace tarvos::hostenv_tests
