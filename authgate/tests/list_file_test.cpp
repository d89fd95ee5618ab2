/*
 * Checks the list-file reader and the decrypt-list writer. ReadListFile reads UTF-16LE lines that
 * each end in a feed, stops at a line of kListLineLimit characters, and deletes the file after
 * reading. WriteDecryptList puts the executable's path in the account's temp folder.
 */
#include "list_file.h"

#include <filesystem>
#include <string>
#include <vector>

#include "authgate_fixture.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"

namespace tarvos::authgate::test {
namespace {

// Encodes each UTF-16 unit low byte first. For example, é (U+00E9) becomes E9 00, and the feed
// becomes 0A 00.
std::string Utf16Le(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

using ListFileTest = AuthGateTest;

TEST_F(ListFileTest, ReadsCompleteLinesOnceAndDeletesTheFile) {
    // The longest line that is still read; a line one character longer ends the reading.
    const std::u16string longLine(kListLineLimit - 1, u'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> lines;
    };
    // Each case lists only the lines that end in a feed. A trailing line without one, and an odd
    // byte, are dropped.
    const Case cases[] = {
        {"two lines", Utf16Le(u"C:\\a.trv\nC:\\b c\\é.exe\n"), {u"C:\\a.trv", u"C:\\b c\\é.exe"}},
        {"last line without its feed", Utf16Le(u"C:\\a.trv\nC:\\b.trv"), {u"C:\\a.trv"}},
        {"empty lines count", Utf16Le(u"\n\nC:\\a.trv\n"), {u"", u"", u"C:\\a.trv"}},
        {"longest line", Utf16Le(longLine + u"\n"), {longLine}},
        {"a line at the limit ends the reading",
         Utf16Le(u"C:\\a.trv\n" + longLine + u"y\nC:\\b.trv\n"),
         {u"C:\\a.trv"}},
        {"odd trailing byte", Utf16Le(u"C:\\a.trv\n") + "x", {u"C:\\a.trv"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::WriteFileBytes(root_.work() / "list.txt", c.bytes);
        EXPECT_EQ(ReadListFile(root_.workWin() + u"\\list.txt"), c.lines);
        // The file is deleted after every read, including an empty one.
        EXPECT_FALSE(std::filesystem::exists(root_.work() / "list.txt"));
    }
    // A missing file and a path on an unmapped drive both give an empty list.
    EXPECT_TRUE(ReadListFile(root_.workWin() + u"\\missing.txt").empty());
    EXPECT_TRUE(ReadListFile(u"Q:\\unmapped\\list.txt").empty());
}

TEST_F(ListFileTest, TheDecryptListNamesTheExecutableAndIsWrittenAnew) {
    const std::u16string exe = root_.workWin() + u"\\report.exe";
    // Two rounds, because the read in the first round removes the file and the second write must
    // create it again.
    for (int round = 0; round < 2; ++round) {
        const std::optional<std::u16string> list = WriteDecryptList(exe);
        ASSERT_TRUE(list.has_value());
        const std::u16string expected =
            platform::TempFolder(platform::CurrentAccount()) + u"\\RZT\\File_Decrypt_List.txt";
        EXPECT_EQ(*list, expected);
        // The file holds exactly one line, the executable's path plus a feed.
        EXPECT_EQ(testing::ReadFileBytes(platform::ToHostPath(*list)), Utf16Le(exe + u"\n"));
        EXPECT_EQ(ReadListFile(*list), std::vector<std::u16string>{exe});
    }
}

}  // namespace
}  // namespace tarvos::authgate::test
