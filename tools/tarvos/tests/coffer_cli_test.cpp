// tarvos coffer create, open, status, close through the program, over the real DriveMgr.dll and
// VDiskUtil.dll of the product folder. Needs root, /dev/fuse and a free loop device; an account
// without those rights has the ticket service take the steps that need them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "disk_cleanup.h"
#include "drivemgr_fixture.h"
#include "platform/win_path.h"
#include "testing/account_machine.h"
#include "testing/child_program.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"
#include "testing/test_account.h"

namespace tarvos::cli::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

inline const fs::path kProgram = TARVOS_PROGRAM;
inline const fs::path kServiceHost = SERVICE_HOST;

class CofferCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // MissingDiskSupport returns an empty string when virtual disks can be used and a reason
        // otherwise; a non-empty reason skips the test instead of failing it, and the reason is
        // shown in the skip message.
        if (const std::string missing = drivemgr_tests::MissingDiskSupport(); !missing.empty()) {
            GTEST_SKIP() << "virtual disks unavailable: " << missing;
        }
        // The product is installed into the fresh TempMachineRoot before each test, and every run
        // of the program is pointed at that same root.
        drivemgr_tests::InstallProduct(root_);
    }
    // TearDown still runs when a failed assertion ends a test early, so disks left attached by a
    // half-finished test are forced clean under the root.
    void TearDown() override { drivemgr_tests::ForceCleanDisks(root_.root()); }

    // Runs the program under test with these arguments against the temporary root and hands back
    // its exit code with the captured out and err text.
    ProgramResult Tarvos(const std::vector<std::string>& arguments) const {
        return RunTarvos(kProgram, arguments, root_.root());
    }
    // Writes the password plus a newline at the top of the root and returns the path for a
    // --password-file option; e.g. ("pw", "Coffer pass 1") leaves a file holding "Coffer pass
    // 1\n".
    fs::path PasswordFile(const std::string& name, const std::string& password) const {
        const fs::path path = root_.root() / name;
        tarvos::testing::WriteFileBytes(path, password + "\n");
        return path;
    }

    tarvos::testing::TempMachineRoot root_;
};

// One Coffer is walked through its whole life; each step depends on the state the previous one
// left, so the steps can't be reordered.
TEST_F(CofferCliTest, CreateOpenStatusClose) {
    const fs::path image = root_.work() / "my.vmdf";
    const std::string password = PasswordFile("pw", "Coffer pass 1").string();

    // With nothing created yet, status still prints a state line on out but exits 1 and gives the
    // reason on err.
    const ProgramResult none = Tarvos({"coffer", "status"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "state: none\n");
    EXPECT_THAT(none.err, HasSubstr("no Coffer for this account"));

    const ProgramResult created =
        Tarvos({"coffer", "create", image.string(), "--size", "30", "--password-file", password});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.out, "created " + image.string() + " (30 MB, closed)\n");
    // The image file comes out 20 MiB larger than the requested size: 30 MB gives 50u << 20 =
    // 52,428,800 bytes.
    EXPECT_EQ(fs::file_size(image), 50u << 20);
    // Read right after create and compared at the end, so the last check shows that create left
    // the password file's bytes as written.
    const std::string stored = tarvos::testing::ReadFileBytes(root_.root() / "pw");
    // rfind with a start position of 0 can only match at the very start, so this checks that
    // status begins with these three lines.
    EXPECT_EQ(Tarvos({"coffer", "status"}).out.rfind("state: closed\ndrive: none\nsize: 30 MB", 0),
              0u);

    // A second Coffer, or a file in the way, is refused before anything changes.
    const ProgramResult again = Tarvos({"coffer", "create", (root_.work() / "b.vmdf").string(),
                                        "--size", "30", "--password-file", password});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, HasSubstr("already has a Coffer"));
    EXPECT_FALSE(fs::exists(root_.work() / "b.vmdf"));

    // Open is given no image yet finds the Coffer created above, and reports the drive it appears
    // on as E:.
    const ProgramResult opened = Tarvos({"coffer", "open"});
    ASSERT_EQ(opened.exitCode, 0) << opened.err;
    EXPECT_THAT(opened.out, StartsWith("open: E: ("));
    const ProgramResult status = Tarvos({"coffer", "status"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_THAT(status.out, StartsWith("state: open\ndrive: E: ("));
    EXPECT_THAT(status.out, HasSubstr("size: 30 MB"));
    EXPECT_THAT(status.out, HasSubstr("image: " + image.string() + "\n"));
    // The drive found for E: gives a folder through which the test writes a file into the open
    // Coffer; this same drive is reused to read the file back after reopening.
    const auto drive = tarvos::platform::FindDrive(u'E');
    ASSERT_TRUE(drive);
    tarvos::testing::WriteFileBytes(drive->target / "note.txt", "kept");

    // A second open while the Coffer is already open exits 1 instead of opening it again.
    const ProgramResult reopened = Tarvos({"coffer", "open"});
    EXPECT_EQ(reopened.exitCode, 1);
    EXPECT_THAT(reopened.err, HasSubstr("already open"));

    const ProgramResult closed = Tarvos({"coffer", "close"});
    ASSERT_EQ(closed.exitCode, 0) << closed.err;
    EXPECT_EQ(closed.out, "closed\n");
    EXPECT_THAT(Tarvos({"coffer", "status"}).out, StartsWith("state: closed\ndrive: none\n"));
    // Closing an already closed Coffer is refused with exit 1, just as a second open is.
    const ProgramResult closedAgain = Tarvos({"coffer", "close"});
    EXPECT_EQ(closedAgain.exitCode, 1);
    EXPECT_THAT(closedAgain.err, HasSubstr("not open"));

    // The wrong current password changes nothing; the right one re-keys, and the Coffer opens
    // with the new password stored.
    const ProgramResult wrong =
        Tarvos({"coffer", "passwd", "--password-file", PasswordFile("bad", "nope").string(),
                "--new-password-file", PasswordFile("new", "Coffer pass 2").string()});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_THAT(wrong.err, HasSubstr("current password is wrong"));
    const ProgramResult changed = Tarvos({"coffer", "passwd", "--password-file", password,
                                          "--new-password-file", (root_.root() / "new").string()});
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    // After the re-key, open is run with no password argument; the note written before the close
    // must still read "kept", so re-keying kept the contents.
    ASSERT_EQ(Tarvos({"coffer", "open"}).exitCode, 0);
    EXPECT_EQ(tarvos::testing::ReadFileBytes(drive->target / "note.txt"), "kept");
    EXPECT_EQ(Tarvos({"coffer", "close"}).exitCode, 0);
    EXPECT_EQ(stored, "Coffer pass 1\n") << "the password file is left as it was";
}

// Resize and move are run while the Coffer is open; both replies report it closed, which is why it
// is opened again before the note is read back.
TEST_F(CofferCliTest, ResizeAndMoveKeepTheFiles) {
    const fs::path image = root_.work() / "my.vmdf";
    ASSERT_EQ(Tarvos({"coffer", "create", image.string(), "--size", "20", "--password-file",
                      PasswordFile("pw", "Coffer pass 1").string()})
                  .exitCode,
              0);
    ASSERT_EQ(Tarvos({"coffer", "open"}).exitCode, 0);
    const auto drive = tarvos::platform::FindDrive(u'E');
    ASSERT_TRUE(drive);
    tarvos::testing::WriteFileBytes(drive->target / "note.txt", "kept");

    const ProgramResult resized = Tarvos({"coffer", "resize", "--size", "40"});
    ASSERT_EQ(resized.exitCode, 0) << resized.err;
    EXPECT_EQ(resized.out, "resized to 40 MB (closed)\n");
    // The same 20 MiB extra applies after resizing: 40 MB gives 60u << 20 bytes.
    EXPECT_EQ(fs::file_size(image), 60u << 20);

    const fs::path moved = root_.root() / "drive_d" / "vault" / "my.vmdf";
    const ProgramResult move = Tarvos({"coffer", "move", moved.string()});
    ASSERT_EQ(move.exitCode, 0) << move.err;
    EXPECT_EQ(move.out, "moved to " + moved.string() + " (closed)\n");
    // The old image must be gone, and status must report the new path along with the size set by
    // resize.
    EXPECT_FALSE(fs::exists(image));
    const ProgramResult status = Tarvos({"coffer", "status"});
    EXPECT_THAT(status.out, HasSubstr("size: 40 MB"));
    EXPECT_THAT(status.out, HasSubstr("image: " + moved.string() + "\n"));

    // A move target that does not end in .vmdf is refused with exit 1.
    const ProgramResult notImage = Tarvos({"coffer", "move", (root_.work() / "x.img").string()});
    EXPECT_EQ(notImage.exitCode, 1);
    EXPECT_THAT(notImage.err, HasSubstr("must end in .vmdf"));

    // Reopening from the moved image must still show the note written before the resize and the
    // move.
    ASSERT_EQ(Tarvos({"coffer", "open"}).exitCode, 0);
    EXPECT_EQ(tarvos::testing::ReadFileBytes(drive->target / "note.txt"), "kept");
}

// The coffer commands run inside a child process as a temporary account, while a service host
// started by the test takes the steps that need rights.
TEST_F(CofferCliTest, AnAccountWithoutRightsKeepsItsCofferThroughTheService) {
    tarvos::testing::TemporaryAccount account;
    ASSERT_ACCOUNT_MADE(account);
    tarvos::testing::PrepareMachineFor(account);
    // The work folder is opened to everyone so the account can create its image there, and the
    // password file gets others_read so the account can read it.
    fs::permissions(root_.work(), fs::perms::all);
    const fs::path image = root_.work() / "mine.vmdf";
    const fs::path password = PasswordFile("pw", "Coffer pass 1");
    fs::permissions(password, fs::perms::others_read, fs::perm_options::add);
    const fs::path errors = root_.work() / "errors";

    // The service host gets the program's folder and the root; waiting for its "ready" line keeps
    // the first command from running before it can take requests.
    tarvos::testing::ChildProgram service(kServiceHost, {kProgram.parent_path().string()},
                                          root_.root());
    ASSERT_TRUE(service.WaitForLine("ready"));
    // RunInChild runs the lambda as the given account and hands back what it returns; results must
    // hold a value before the codes are compared.
    const auto results = tarvos::testing::RunInChild(
        [&] {
            // codes keeps each exit code in order; only codes come back from the child, so all err
            // text is written to the errors file for the parent to print when the comparison
            // fails.
            std::vector<int64_t> codes;
            std::string failures;
            const auto run = [&](const std::vector<std::string>& arguments) {
                const ProgramResult result = Tarvos(arguments);
                codes.push_back(result.exitCode);
                failures += result.err;
                return result;
            };
            run({"coffer", "create", image.string(), "--size", "20", "--password-file",
                 password.string()});
            run({"coffer", "open"});
            const auto drive = tarvos::platform::FindDrive(u'E');
            if (drive) tarvos::testing::WriteFileBytes(drive->target / "note.txt", "kept");
            run({"coffer", "close"});
            run({"coffer", "resize", "--size", "30"});
            run({"coffer", "open"});
            // A bool pushed as 0 or 1, so this sixth slot expects 1 only if the note survived the
            // close, resize and reopen.
            codes.push_back(drive &&
                            tarvos::testing::ReadFileBytes(drive->target / "note.txt") == "kept");
            run({"coffer", "close"});
            tarvos::testing::WriteFileBytes(errors, failures);
            return codes;
        },
        &account);
    ASSERT_TRUE(results.has_value());
    // Seven entries in order: exit codes of create, open, close, resize and open, then the note
    // check, then the final close.
    EXPECT_EQ(*results, (std::vector<int64_t>{0, 0, 0, 0, 0, 1, 0}))
        << tarvos::testing::ReadFileBytes(errors);
    struct stat info {};
    ASSERT_EQ(::stat(image.c_str(), &info), 0);
    // The image must belong to the temporary account, not to the user running the test.
    EXPECT_EQ(info.st_uid, account.uid());
    // Created at 20 MB and resized to 30 MB, so with the 20 MiB extra the file is 50u << 20 bytes.
    EXPECT_EQ(fs::file_size(image), 50u << 20);
}

}  // namespace
}  // namespace tarvos::cli::testing
