// Folders kept for one account among others: what MakeKeptFolder makes, and which folders that
// exist already it takes or refuses.

#include "platform/folder_security.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win_error.h"
#include "testing/temp_machine_root.h"
#include "testing/test_account.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

uint32_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(FolderSecurity, NewFoldersGetTheirKeeping) {
    testing::TempMachineRoot root;
    const fs::path shared = root.root() / "shared";
    const fs::path own = shared / "own";
    ASSERT_TRUE(MakeKeptFolder(shared, FolderKeeping::kSharedByAccounts));
    ASSERT_TRUE(MakeKeptFolder(own, FolderKeeping::kOwnerOnly));
    EXPECT_EQ(ModeOf(shared), 01777u);
    EXPECT_EQ(ModeOf(own), 0700u);
    // Made again: taken as it is.
    EXPECT_TRUE(MakeKeptFolder(own, FolderKeeping::kOwnerOnly));
}

TEST(FolderSecurity, ExistingFoldersAreTakenOnlyWhenKept) {
    testing::TempMachineRoot root;
    const fs::path loose = root.root() / "loose";
    fs::create_directory(loose);
    fs::permissions(loose, fs::perms(0755));
    // The caller's own loose folder is tightened.
    EXPECT_TRUE(MakeKeptFolder(loose, FolderKeeping::kOwnerOnly));
    EXPECT_EQ(ModeOf(loose), 0700u);

    // The caller's own folder that everyone may write becomes sticky; a file is no folder.
    const fs::path open = root.root() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0777));
    EXPECT_TRUE(MakeKeptFolder(open, FolderKeeping::kSharedByAccounts));
    EXPECT_EQ(ModeOf(open), 01777u);
    testing::WriteFileBytes(root.root() / "file", "x");
    uint32_t error = 0;
    EXPECT_FALSE(MakeKeptFolder(root.root() / "file", FolderKeeping::kOwnerOnly, &error));

    testing::TemporaryAccount other;
    ASSERT_ACCOUNT_MADE(other);
    // Another account's folder is never taken as the caller's own, however it is kept.
    const fs::path others = root.root() / "others";
    fs::create_directory(others);
    fs::permissions(others, fs::perms(0700));
    ASSERT_EQ(::chown(others.c_str(), other.uid(), other.gid()), 0);
    error = 0;
    EXPECT_FALSE(MakeKeptFolder(others, FolderKeeping::kOwnerOnly, &error));
    EXPECT_EQ(error, kErrorAccessDenied);
    // Another account's shared level is taken only when it is sticky: then the caller's entries
    // stay the caller's.
    fs::permissions(others, fs::perms(0777));
    EXPECT_FALSE(MakeKeptFolder(others, FolderKeeping::kSharedByAccounts, &error));
    fs::permissions(others, fs::perms(01777));
    EXPECT_TRUE(MakeKeptFolder(others, FolderKeeping::kSharedByAccounts));
}

}  // namespace
}  // namespace tarvos::platform
