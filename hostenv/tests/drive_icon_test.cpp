// The Coffer drive's Explorer icon.

#include <gtest/gtest.h>

#include "hostenv_fixture.h"

namespace tarvos::hostenv_tests {
namespace {

// Explorer's per-drive icon key; each letter gets its own subkey holding DefaultIcon.
constexpr std::u16string_view kDriveIcons =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons";

std::u16string IconKey(std::u16string_view letter) {
    return std::u16string(kDriveIcons) + u"\\" + std::u16string(letter);
}

class DriveIconTest : public HostEnvTest {
protected:
    // The icon file whose presence the set call checks.
    void InstallIcon() const {
        testing::WriteFileBytes(ProductFolder() / "Icon" / "psdDrive.ico", "icon");
    }
};

TEST_F(DriveIconTest, SettingPointsTheLettersDefaultIconAtTheInstalledIcon) {
    InstallIcon();
    // Success is 1 and failure is 0; DefaultIcon's default value is the product folder plus the
    // icon's relative path.
    EXPECT_EQ(HT_SetPSDDriveIconW(u"E", 1), 1);
    EXPECT_EQ(GetString(registry::Root::kLocalMachine, IconKey(u"E") + u"\\DefaultIcon", u""),
              std::u16string(kProductFolder) + u"Icon\\psdDrive.ico");
    // The narrow variant writes the same kind of key.
    EXPECT_EQ(HT_SetPSDDriveIconA("F", 1), 1);
    EXPECT_TRUE(KeyExists(registry::Root::kLocalMachine, IconKey(u"F")));
}

TEST_F(DriveIconTest, ClearingRemovesOnlyThatLettersKey) {
    InstallIcon();
    ASSERT_EQ(HT_SetPSDDriveIconW(u"E", 1), 1);
    ASSERT_EQ(HT_SetPSDDriveIconW(u"F", 1), 1);
    // Clearing deletes the letter's whole subkey, not only DefaultIcon.
    EXPECT_EQ(HT_SetPSDDriveIconW(u"E", 0), 1);
    EXPECT_FALSE(KeyExists(registry::Root::kLocalMachine, IconKey(u"E")));
    EXPECT_TRUE(KeyExists(registry::Root::kLocalMachine, IconKey(u"F")));
    // Clearing a letter that has no icon is no failure.
    EXPECT_EQ(HT_SetPSDDriveIconW(u"G", 0), 1);
}

TEST_F(DriveIconTest, WithoutTheIconFileNothingChanges) {
    EXPECT_EQ(HT_SetPSDDriveIconW(u"E", 1), 0);
    EXPECT_FALSE(KeyExists(registry::Root::kLocalMachine, IconKey(u"E")));
}

TEST_F(DriveIconTest, OnlyASingleLetterNamesAKey) {
    InstallIcon();
    ASSERT_EQ(HT_SetPSDDriveIconW(u"F", 1), 1);
    // Only a single letter is accepted, so text such as "E\DefaultIcon" or "\" never reaches
    // another key or the DriveIcons key itself.
    for (const char16_t* letter : {u"", u"EF", u"E\\DefaultIcon", u"\\", u"1", u"E:"}) {
        EXPECT_EQ(HT_SetPSDDriveIconW(letter, 0), 0) << Narrow(letter);
        EXPECT_EQ(HT_SetPSDDriveIconW(letter, 1), 0) << Narrow(letter);
    }
    EXPECT_EQ(HT_SetPSDDriveIconW(nullptr, 1), 0);
    EXPECT_EQ(HT_SetPSDDriveIconA(nullptr, 1), 0);
    // In particular the whole DriveIcons key was never at stake.
    EXPECT_TRUE(KeyExists(registry::Root::kLocalMachine, IconKey(u"F")));
}

TEST_F(DriveIconTest, WithoutAnInstallationFolderNothingChanges) {
    InstallIcon();
    // Without sSystemDir there is no folder to build the icon path from, so the call fails.
    DeleteValue(registry::Root::kCurrentUser, kSuiteKey, u"sSystemDir");
    EXPECT_EQ(HT_SetPSDDriveIconW(u"E", 1), 0);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
