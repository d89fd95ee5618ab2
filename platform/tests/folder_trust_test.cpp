/*
 * Checks IsFolderKeptFromOthers against a table of folders and links built under a temporary root,
 * each given an owner (root or a second test account) and a mode. Each case pairs a path with
 * whether it should be trusted, and the loop labels any failure with the case's text. A last check
 * takes a folder that passes and hands its parent to the other account, so a folder above the path
 * counts too.
 */
#include "platform/folder_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "test_users.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
using tarvos::platform::IsFolderKeptFromOthers;

// A product folder is trusted only when no other account can fill it or put another in its place:
// each case below is one way another account could.
TEST(FolderTrustTest, EveryStepMustBeKeptFromOtherAccounts) {
    SKIP_UNLESS_ROOT();
    MAKE_TEST_USER(other);
    const tarvos::testing::TempMachineRoot root;
    const fs::path base = root.root() / "trust";
    // Creates the path and any missing parents, then sets owner (group 0) and mode on the leaf
    // only; chmod after creation keeps the umask from changing modes such as 01777. Parents
    // created on the way keep their default owner and mode.
    const auto folder = [&](const fs::path& path, mode_t mode, uid_t owner = 0) {
        fs::create_directories(path);
        EXPECT_EQ(::chown(path.c_str(), owner, 0), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    // lchown sets the owner of the link itself, not of the folder it points to.
    const auto link = [&](const fs::path& target, const fs::path& at, uid_t owner) {
        fs::create_symlink(target, at);
        EXPECT_EQ(::lchown(at.c_str(), owner, 0), 0);
        return at;
    };
    // Every case lies below base, so base is kept at 0755: no case could pass if others could
    // write to it.
    folder(base, 0755);
    const fs::path good = folder(base / "good", 0755);
    const fs::path open = folder(base / "open", 0777);
    const fs::path sticky = folder(base / "sticky", 01777);
    tarvos::testing::WriteFileBytes(base / "file", "x");

    const struct {
        const char* what;
        fs::path path;
        bool trusted;
    } cases[] = {
        {"root's folder", good, true},
        {"named with a trailing separator", good.string() + "/", true},
        {"the caller's folder in a sticky folder", folder(sticky / "mine", 0700), true},
        {"group may write", folder(base / "groupWrite", 0775), false},
        {"another account's", folder(base / "theirs", 0755, other.uid()), false},
        {"below a folder others may write", folder(open / "inside", 0755), false},
        {"root's link to a good folder", link(good, base / "rootsLink", 0), true},
        {"another account's link in a sticky folder", link(good, sticky / "theirLink", other.uid()),
         false},
        {"a link to a folder others may write", link(open, base / "toOpen", 0), false},
        {"missing", base / "missing", false},
        {"a file", base / "file", false},
    };
    // Streaming c.what names the failing case in the test output.
    for (const auto& c : cases) {
        EXPECT_EQ(IsFolderKeptFromOthers(c.path), c.trusted) << c.what;
    }
    // A good folder, until an account other than root owns a folder above it.
    const fs::path inside = folder(base / "above" / "inside", 0755);
    EXPECT_TRUE(IsFolderKeptFromOthers(inside));
    // Only "above" changes owner; "inside" stays root's at 0755, yet the answer turns false.
    EXPECT_EQ(::chown((base / "above").c_str(), other.uid(), 0), 0);
    EXPECT_FALSE(IsFolderKeptFromOthers(inside));
}

}  // namespace
