/*
 * Tests ProductUtility::GetPath, which maps a numeric folder type and an optional name to a
 * Windows-style path. Each test gets a fresh ProductMachine holding the English language file, and
 * machine_.Host turns a returned Windows path into the host path where the test plants or inspects
 * files. The tests cover the folder of each known type, empty answers for unknown types and absent
 * files, names that climb out of the folder, the language file chosen from the locale, and when a
 * configured sSystemDir replaces the default product folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "produtil/product_utility.h"
#include "test_support.h"

namespace produtil_tests {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::WriteFileBytes;

class ProductPaths : public ::testing::Test {
protected:
    // The expected prefix for the account-scoped types is the local application data folder of the
    // account running the test. It replaces the "<local>" marker in the cases below.
    std::u16string LocalAppData() const {
        return tarvos::platform::LocalAppDataFolder(tarvos::platform::CurrentAccount());
    }
    ProductMachine machine_;
};

struct FolderCase {
    int type;
    std::u16string_view expected;  // "<local>" stands for the account's local application data
};

TEST_F(ProductPaths, EveryTypeNamesItsFolder) {
    const FolderCase cases[] = {
        {0, u"C:\\Program Files\\Qarnco\\Tarvos\\"},
        {1, u"C:\\Program Files\\Qarnco\\Tarvos\\Config\\"},
        {2, u"<local>\\Qarnco\\Tarvos\\"},
        {4, u"C:\\Program Files\\Qarnco\\Tarvos\\x86\\"},
        {5, u"C:\\Program Files\\Qarnco\\Tarvos\\Layout\\"},
        {8, u"C:\\Program Files\\Qarnco\\Tarvos\\Layout\\Images\\"},
        {9, u"<local>\\Qarnco\\Tarvos\\Logs\\"},
        {11, u"C:\\ProgramData\\Qarnco\\Tarvos\\Coffer\\"},
    };
    for (const auto& c : cases) {
        std::u16string expected(c.expected);
        // The marker is seven characters long, so replace(0, 7, ...) swaps only "<local>". For
        // example, "<local>\Qarnco\Tarvos\Logs\" becomes the local data folder followed by
        // "\Qarnco\Tarvos\Logs\".
        if (expected.starts_with(u"<local>")) expected.replace(0, 7, LocalAppData());
        EXPECT_EQ(ProductUtility::GetPath(c.type), expected) << "type " << c.type;
    }
    // Types with no folder answer an empty string whether or not a name is given. 3, 7 and 10 lie
    // between the listed types, and 12 lies above them.
    for (int unknown : {-1, 3, 7, 10, 12, 100}) {
        EXPECT_EQ(ProductUtility::GetPath(unknown), u"") << "type " << unknown;
        EXPECT_EQ(ProductUtility::GetPath(unknown, u"x"), u"") << "type " << unknown;
    }
}

TEST_F(ProductPaths, AccountFoldersAreMadePrivate) {
    // The test never creates these folders, so the stat below only succeeds if GetPath made them.
    for (int type : {ProductUtility::kDataFolder, ProductUtility::kLogFolder}) {
        const fs::path host = machine_.Host(ProductUtility::GetPath(type));
        struct stat st {};
        ASSERT_EQ(::stat(host.c_str(), &st), 0) << host;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Only the permission bits are compared: the owner may read, write and search, and group
        // and others get nothing.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << host;
        // The folder must belong to the effective user running the test, not to another account.
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}

TEST_F(ProductPaths, FileResultIsEmptyUntilTheFileExists) {
    // The Layout folder exists, yet the answer is empty until the file itself is written: a name
    // is only answered when its file exists.
    EXPECT_EQ(ProductUtility::GetPath(5, u"FrameLayout.XML"), u"");
    WriteFileBytes(machine_.productHost() / "Layout" / "FrameLayout.XML", "<x/>");
    EXPECT_EQ(ProductUtility::GetPath(5, u"FrameLayout.XML"),
              u"C:\\Program Files\\Qarnco\\Tarvos\\Layout\\FrameLayout.XML");

    // A path below the folder, as the tray asks for its icon.
    WriteFileBytes(machine_.productHost() / "Layout" / "Images" / "Application.ico", "icon");
    // A name may hold backslash-separated subfolders, so type 0 with "Layout\Images\..." reaches
    // the same file as type 8 with the bare name.
    EXPECT_EQ(ProductUtility::GetPath(0, u"Layout\\Images\\Application.ico"),
              u"C:\\Program Files\\Qarnco\\Tarvos\\Layout\\Images\\Application.ico");
    EXPECT_EQ(ProductUtility::GetPath(8, u"Application.ico"),
              u"C:\\Program Files\\Qarnco\\Tarvos\\Layout\\Images\\Application.ico");

    // The data folder's path is taken first so the file can be planted at its host location. The
    // path ends in a backslash, so appending the name gives the full path.
    const std::u16string data = ProductUtility::GetPath(2);
    EXPECT_EQ(ProductUtility::GetPath(2, u"user.dat"), u"");
    WriteFileBytes(machine_.Host(data + u"user.dat"), "u");
    EXPECT_EQ(ProductUtility::GetPath(2, u"user.dat"), data + u"user.dat");
}

TEST_F(ProductPaths, FileNamesNeverLeaveTheFolder) {
    WriteFileBytes(machine_.productHost() / "Config" / "QarnLogger.xml", "<QarnLogger/>");
    WriteFileBytes(machine_.root().driveC() / "secret.txt", "s");
    // Each name is either absolute, rooted, climbing above the folder, or a dot component. All of
    // them answer empty, even the one that would resolve back to an existing file inside the
    // folder.
    for (std::u16string_view name :
         {u"..\\..\\..\\..\\secret.txt", u"C:\\secret.txt", u"\\secret.txt", u"/secret.txt",
          u"Config\\..\\Config\\QarnLogger.xml", u"..", u"."}) {
        EXPECT_EQ(ProductUtility::GetPath(0, name), u"") << std::string(name.begin(), name.end());
    }
    // The same file named plainly is found, so the empty answers above come from the form of the
    // name, not from a missing file.
    EXPECT_NE(ProductUtility::GetPath(0, u"Config\\QarnLogger.xml"), u"");
}

TEST_F(ProductPaths, LanguageFileOfTheUsersLanguage) {
    // Type 6 without a name answers the file of the user's default language. With the locale
    // variables cleared, that is English.
    EXPECT_EQ(ProductUtility::GetPath(6),
              u"C:\\Program Files\\Qarnco\\Tarvos\\Language\\English.lng");
    EXPECT_EQ(ProductUtility::GetPath(6, ProductUtility::GetUserDefaultLang()),
              u"C:\\Program Files\\Qarnco\\Tarvos\\Language\\English.lng");
    // A name already ending in .lng is used as the file name; it does not get a second extension.
    EXPECT_EQ(ProductUtility::GetPath(6, u"English.lng"),
              u"C:\\Program Files\\Qarnco\\Tarvos\\Language\\English.lng");
    // A language whose file is not installed has no file.
    EXPECT_EQ(ProductUtility::GetPath(6, u"German"), u"");

    ::setenv("LANG", "de_DE.UTF-8", 1);
    // The locale asks for German, but the default falls back to English while German.lng is
    // absent.
    EXPECT_EQ(ProductUtility::GetUserDefaultLang(), u"English") << "German.lng is not installed";
    WriteFileBytes(machine_.productHost() / "Language" / "German.lng", "Greeting=Hallo\n");
    // Once the file exists, the same locale yields German, and type 6 without a name follows it.
    // The earlier call did not fix the answer.
    EXPECT_EQ(ProductUtility::GetUserDefaultLang(), u"German");
    EXPECT_EQ(ProductUtility::GetPath(6),
              u"C:\\Program Files\\Qarnco\\Tarvos\\Language\\German.lng");
}

TEST_F(ProductPaths, ConfiguredProductFolderIsTakenOnlyWhenTrustworthy) {
    const fs::path installed = machine_.root().driveC() / "Tarvos";
    fs::create_directories(installed);
    fs::permissions(installed, fs::perms(0755));
    machine_.SetMachineString(u"sSystemDir", u"C:\\Tarvos");
    // For a 0755 folder the configured value replaces the default, and the other types follow it:
    // type 1 moves to its Config folder.
    EXPECT_EQ(ProductUtility::GetPath(0), u"C:\\Tarvos\\");
    EXPECT_EQ(ProductUtility::GetPath(1), u"C:\\Tarvos\\Config\\");

    // A folder every account may write to could hand programs anybody's libraries.
    fs::permissions(installed, fs::perms(0777));
    // Once the same folder is writable by every account, it is refused and the default product
    // folder comes back.
    EXPECT_EQ(ProductUtility::GetPath(0), u"C:\\Program Files\\Qarnco\\Tarvos\\");

    machine_.SetMachineString(u"sSystemDir", u"C:\\Missing");
    // A configured folder that does not exist also falls back to the default.
    EXPECT_EQ(ProductUtility::GetPath(0), u"C:\\Program Files\\Qarnco\\Tarvos\\");
}

// Every account may write the suite's machine key (the installer opens it to them), so another
// account could point every account's programs at layouts and languages of its own: only root's
// value is taken, and only for a folder that no other account can change or replace.
TEST_F(ProductPaths, ProductFolderIsRootsAndKeptFromOtherAccounts) {
    // Switching accounts and chowning files need an effective user of root, so the test is skipped
    // otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
    const tarvos::testing::TemporaryAccount attacker;
    const tarvos::testing::TemporaryAccount victim;
    if (!attacker.Made() || !victim.Made()) GTEST_SKIP() << "useradd could not make test accounts";
    // Mode 0755 lets the other accounts' children search the machine root, while only its owner
    // can write it.
    fs::permissions(machine_.root().root(), fs::perms(0755));
    const fs::path installed = machine_.root().driveC() / "Tarvos";
    fs::create_directories(installed);
    fs::permissions(installed, fs::perms(0755));
    machine_.SetMachineString(u"sSystemDir", u"C:\\Tarvos");
    ASSERT_EQ(tarvos::platform::registry::GrantUsersWrite(kSuiteKey), 0u);

    const fs::path planted = machine_.root().driveC() / "Planted";
    fs::create_directories(planted / "Language");
    // The folder named by the child's value exists and has mode 0755 like C:\Tarvos; only its
    // owner, the first account, sets it apart.
    ASSERT_EQ(::chown(planted.c_str(), attacker.uid(), attacker.gid()), 0);
    fs::permissions(planted, fs::perms(0755));
    // The child runs as the first account and answers 1 if the key cannot be opened and 2 if the
    // write fails. A 0 therefore shows the value really was rewritten.
    ASSERT_EQ(RunInChild(
                  [] {
                      tarvos::platform::registry::Key key;
                      if (tarvos::platform::registry::Key::Open(
                              tarvos::platform::registry::Root::kLocalMachine, kSuiteKey,
                              tarvos::platform::registry::kAllAccess, key) != 0) {
                          return 1;
                      }
                      return key.SetString(u"sSystemDir", u"C:\\Planted") == 0 ? 0 : 2;
                  },
                  AsOtherAccount(attacker)),
              0);
    // After another account's write, root is still answered its own value, C:\Tarvos.
    EXPECT_EQ(ProductUtility::GetPath(0), u"C:\\Tarvos\\");
    // The second account, reading in its own child, gets the same folder, not the one the first
    // account wrote.
    EXPECT_EQ(RunInChild([] { return ProductUtility::GetPath(0) == u"C:\\Tarvos\\" ? 0 : 1; },
                         AsOtherAccount(victim)),
              0);

    // Root's own value, for a folder below one that every account may write to or that another
    // account owns, is not taken either.
    const struct {
        const char* what;
        fs::perms aboveMode;
        // Chooses whether Above is chowned to the first account instead of to root.
        bool attackersAbove;
    } cases[] = {{"writable by all", fs::perms(0777), false},
                 {"another account's", fs::perms(0755), true},
                 {"sticky", fs::perms(01777), false}};
    // Each case reuses the same Above folder, resetting its mode and owner before reading the
    // path.
    for (const auto& c : cases) {
        const fs::path above = machine_.root().driveC() / "Above";
        fs::create_directories(above / "Tarvos");
        fs::permissions(above, c.aboveMode);
        ASSERT_EQ(::chown(above.c_str(), c.attackersAbove ? attacker.uid() : 0, 0), 0);
        machine_.SetMachineString(u"sSystemDir", u"C:\\Above\\Tarvos");
        const bool taken = ProductUtility::GetPath(0) == u"C:\\Above\\Tarvos\\";
        // Only the sticky 01777 parent is accepted. As with the usual sticky-bit rule, others may
        // add entries there but cannot remove or rename one they do not own. A plain 0777 parent,
        // or one owned by another account, lets the Tarvos entry be replaced.
        EXPECT_EQ(taken, c.aboveMode == fs::perms(01777)) << c.what;
    }
}

}  // namespace
}  // namespace produtil_tests
