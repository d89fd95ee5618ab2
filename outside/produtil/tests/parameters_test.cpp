/*
 * Tests CParameters reading a list file named by its command line. Each line of the list must be
 * an existing absolute path in UTF-16 little-endian, ending in a line feed. The three constructor
 * flags refuse system items, keep folders out and delete the list once read. A faulty list gives
 * 0, while its good paths are still reported.
 */
#include "produtil/parameters.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "test_support.h"

namespace produtil_tests {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::WriteFileBytes;

// Low byte first and no byte-order mark, which the list format needs. A leading mark makes a list
// refused.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

class FileList : public ::testing::Test {
protected:
    FileList() {
        WriteFileBytes(machine_.root().work() / "a.txt", "a");
        WriteFileBytes(machine_.root().work() / "b c.txt", "b");
        WriteFileBytes(machine_.root().work() / "folder" / "inside.txt", "i");
    }
    // Writes a list file and returns the parameter naming it.
    std::u16string List(std::string_view bytes) const {
        WriteFileBytes(machine_.root().work() / "MoveList.txt", bytes);
        return u"C:\\work\\MoveList.txt";
    }
    // Collects the reported paths by index, up to GetCheckedFileCount.
    std::vector<std::u16string> Checked(const CParameters& parameters) const {
        std::vector<std::u16string> out;
        for (size_t i = 0; i < parameters.GetCheckedFileCount(); ++i)
            out.push_back(parameters[i]);
        return out;
    }
    ProductMachine machine_;
};

TEST_F(FileList, GoodListGivesItsPathsInOrder) {
    CParameters parameters(true, false, false);
    const std::u16string list =
        List(Utf16Le(u"C:\\work\\b c.txt\nC:\\work\\a.txt\nC:\\work\\folder\n"));
    // 1 means the whole list was accepted. The paths keep the list's order, not sorted order.
    EXPECT_EQ(parameters.InitCmdLineEx(list), 1);
    EXPECT_EQ(Checked(parameters),
              (std::vector<std::u16string>{u"C:\\work\\b c.txt", u"C:\\work\\a.txt",
                                           u"C:\\work\\folder"}));
    // An index past the last path gives an empty string.
    EXPECT_EQ(parameters[3], u"");
    // The parameter as a command line carries it: in quotation marks.
    CParameters quoted(false, false, false);
    EXPECT_EQ(quoted.InitCmdLineEx(u"\"" + list + u"\""), 1);
    EXPECT_EQ(quoted.GetCheckedFileCount(), 3u);
    EXPECT_TRUE(fs::exists(machine_.root().work() / "MoveList.txt")) << "kept when not consumed";
}

TEST_F(FileList, RefusedListsAndFiles) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t checked;  // paths still reported
    };
    const std::u16string tooLong = u"C:\\work\\" + std::u16string(260, u'x');
    // The checked column counts the good lines that are still reported from a refused list. For
    // example, "relative path" refuses its first line but still reports the second, so the result
    // is 0 with 1 path.
    const Case cases[] = {
        {"empty list", "", 0},
        {"odd byte count", Utf16Le(u"C:\\work\\a.txt\n") + "x", 0},
        {"byte-order mark",
         Utf16Le(u"\xFEFF"
                 u"C:\\work\\a.txt\n"),
         0},
        {"last line without line feed", Utf16Le(u"C:\\work\\a.txt"), 0},
        {"UTF-8 instead of UTF-16", "C:\\work\\a.txt\n", 0},
        {"lone surrogate", Utf16Le(u"C:\\work\\a\xD800.txt\n"), 0},
        {"missing path", Utf16Le(u"C:\\work\\a.txt\nC:\\work\\gone.txt\n"), 1},
        {"relative path", Utf16Le(u"work\\a.txt\nC:\\work\\a.txt\n"), 1},
        {"empty line", Utf16Le(u"C:\\work\\a.txt\n\n"), 1},
        {"path too long", Utf16Le(tooLong + u"\nC:\\work\\a.txt\n"), 1},
        {"UNC path", Utf16Le(u"\\\\server\\share\\a.txt\n"), 0},
        {"control character", Utf16Le(u"C:\\work\\a\x01.txt\n"), 0},
    };
    for (const auto& c : cases) {
        CParameters parameters(false, false, false);
        EXPECT_EQ(parameters.InitCmdLineEx(List(c.bytes)), 0) << c.what;
        EXPECT_EQ(parameters.GetCheckedFileCount(), c.checked) << c.what;
    }
    CParameters parameters(false, false, false);
    // A missing, empty, relative or folder list path gives 0 and no paths.
    EXPECT_EQ(parameters.InitCmdLineEx(u"C:\\work\\NoSuchList.txt"), 0);
    EXPECT_EQ(parameters.InitCmdLineEx(u""), 0);
    EXPECT_EQ(parameters.InitCmdLineEx(u"MoveList.txt"), 0) << "a relative list path";
    EXPECT_EQ(parameters.InitCmdLineEx(u"C:\\work"), 0) << "a folder is no list";
    EXPECT_EQ(parameters.GetCheckedFileCount(), 0u);
}

TEST_F(FileList, SystemItemsAreRefusedForAMove) {
    fs::create_directories(machine_.root().driveC() / "Windows" / "System32");
    fs::create_directories(machine_.root().driveC() / "Users" / "ann" / "Documents");
    fs::create_symlink("/etc", machine_.root().work() / "etc-link");
    struct Case {
        std::u16string_view path;
        bool system;
    };
    // With the first flag set, the drive root, Windows folders, the product folder, C:\Users and
    // each account folder are refused. Other drives, host paths and a link leading out are refused
    // too. With the flag clear, every case is accepted.
    const Case cases[] = {
        {u"C:\\", true},
        {u"C:\\Windows", true},
        {u"C:\\Windows\\System32", true},
        {u"C:\\Program Files\\Qarnco\\Tarvos\\Language\\English.lng", true},
        {u"C:\\Users", true},
        {u"C:\\Users\\ann", true},
        {u"C:\\Users\\ann\\Documents", false},
        {u"Z:\\etc\\passwd", true},
        {u"/usr", true},
        {u"C:\\work\\etc-link", true},
        {u"C:\\work\\a.txt", false},
    };
    for (const auto& c : cases) {
        const std::string shown = tarvos::platform::WideToUtf8(c.path);
        const std::u16string list = List(Utf16Le(std::u16string(c.path) + u"\n"));
        CParameters move(true, false, false);
        EXPECT_EQ(move.InitCmdLineEx(list), c.system ? 0 : 1) << shown;
        CParameters copy(false, false, false);
        EXPECT_EQ(copy.InitCmdLineEx(list), 1) << shown;
    }
    // The good paths of a refused move are still reported.
    CParameters move(true, false, false);
    // The move as a whole is refused, but a.txt, which came before C:\Windows, is still reported.
    EXPECT_EQ(move.InitCmdLineEx(List(Utf16Le(u"C:\\work\\a.txt\nC:\\Windows\n"))), 0);
    EXPECT_EQ(Checked(move), std::vector<std::u16string>{u"C:\\work\\a.txt"});
}

TEST_F(FileList, FilesOnlyAndConsumingTheList) {
    CParameters filesOnly(false, true, false);
    // With the second flag, the folder line makes the list fail, and only the file is kept.
    EXPECT_EQ(filesOnly.InitCmdLineEx(List(Utf16Le(u"C:\\work\\a.txt\nC:\\work\\folder\n"))), 0);
    EXPECT_EQ(Checked(filesOnly), std::vector<std::u16string>{u"C:\\work\\a.txt"});

    CParameters consuming(false, false, true);
    EXPECT_EQ(consuming.InitCmdLineEx(List(Utf16Le(u"C:\\work\\a.txt\n"))), 1);
    // With the third flag, an accepted list file is deleted.
    EXPECT_FALSE(fs::exists(machine_.root().work() / "MoveList.txt"));

    // A file that is not a list is never taken away.
    WriteFileBytes(machine_.root().work() / "notes.txt", "plain text, odd");
    CParameters other(false, false, true);
    // A file that does not parse as a list gives 0 and is left in place.
    EXPECT_EQ(other.InitCmdLineEx(u"C:\\work\\notes.txt"), 0);
    EXPECT_TRUE(fs::exists(machine_.root().work() / "notes.txt"));
}

}  // namespace
}  // namespace produtil_tests
