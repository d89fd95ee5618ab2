/*
 * Tests that ProtectedFolders, whether built from the machine's folders and recorded profiles or
 * from an explicit list, decides membership by a case-insensitive prefix match. A profile counts
 * only through its AppData, while loose files at a drive root count on their own. Each case is
 * checked on its own, so one failure does not hide the rest.
 */
#include "protected_folders.h"

#include <string>

#include "authgate_fixture.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace tarvos::authgate::test {
namespace {

using ProtectedFoldersTest = AuthGateTest;

TEST_F(ProtectedFoldersTest, SystemProductAndOtherProfilesFoldersAreProtectedInAnyCase) {
    // The profile is recorded with %SystemDrive%, and the cases spelled C:\Users\someone expect it
    // to resolve to C:.
    RecordProfile("S-1-5-21-1-2-3-1500", u"%SystemDrive%\\Users\\someone");
    const ProtectedFolders folders = ProtectedFolders::Build();
    const std::u16string windows = platform::WindowsFolder();
    const std::u16string profile = platform::CurrentAccount().profile;
    struct Case {
        std::u16string path;
        bool isProtected;
    };
    // The mixed-case spellings of the Windows folder and the root file show that case is ignored.
    const Case cases[] = {
        {windows + u"\\System32\\tool.exe", true},
        {ToUpperPath(windows) + u"\\x.exe", true},
        {u"c:\\wInDoWs\\x.exe", true},
        {u"C:\\loose.exe", true},
        {u"c:\\Loose.EXE", true},
        {platform::ProgramFilesFolder() + u"\\Other\\setup.exe", true},
        {platform::CommonAppDataFolder() + u"\\x.exe", true},
        {u"C:\\Users\\someone\\AppData\\Local\\x.exe", true},
        {profile + u"\\AppData\\Roaming\\x.exe", true},
        {u"C:\\$Recycle.Bin\\S-1\\x.exe", true},
        {u"C:\\work\\report.exe", false},
        {profile + u"\\Desktop\\report.exe", false},
        {u"C:\\Users\\someone\\Desktop\\report.exe", false},
    };
    // The path is streamed as UTF-8 so that a failing case names itself.
    for (const Case& c : cases) {
        EXPECT_EQ(folders.Contains(c.path), c.isProtected) << platform::WideToUtf8(c.path);
    }
}

TEST(ProtectedFolders, AnEntryMatchesAsAPrefixAndTheDriveRootOnlyDirectly) {
    // The second entry ends in a backslash and still matches a path spelled in another case.
    const ProtectedFolders folders({u"C:\\Windows", u"D:\\Vinterra\\"}, u"C:\\Windows");
    EXPECT_TRUE(folders.Contains(u"c:\\windowsold\\x.exe"));  // a prefix, as the list is kept
    EXPECT_TRUE(folders.Contains(u"d:\\VINTERRA\\x.exe"));
    // A drive that holds an entry does not make files at that drive's root protected.
    EXPECT_FALSE(folders.Contains(u"D:\\x.exe"));
    // One level below the root is not "directly" in it.
    EXPECT_FALSE(folders.Contains(u"C:\\folder\\x.exe"));
    EXPECT_FALSE(folders.Contains(u"C:\\"));
}

}  // namespace
}  // namespace tarvos::authgate::test
