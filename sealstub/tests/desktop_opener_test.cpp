// The stub's real desktop opener: it runs the desktop's handler (xdg-open, found on PATH) with the
// decrypted file's absolute path as its one argument, never through a shell, and reads the
// handler's exit code as the outcome.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "result_opener.h"
#include "testing/scoped_environment.h"
#include "testing/temp_machine_root.h"

namespace tarvos::sealstub::test {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::PathPrefix;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WriteShellScript;

TEST(DesktopOpener, RunsXdgOpenWithTheAbsolutePathAndReadsItsExitCode) {
    // xdg-open's codes: 3 no application for the file, 4 no handler took it; others are failures.
    struct Case {
        int handlerExit;
        OpenOutcome outcome;
    } const cases[] = {
        {0, OpenOutcome::kOpened},        {3, OpenOutcome::kNoAssociation},
        {4, OpenOutcome::kNoAssociation}, {1, OpenOutcome::kFailed},
        {2, OpenOutcome::kFailed},
    };
    TempMachineRoot root;
    const fs::path bin = root.work() / "bin";
    const fs::path record = root.work() / "opened";
    // A name a shell would split and run a second command from.
    const fs::path file = root.work() / "a b; touch pwned.txt.pdf";
    tarvos::testing::WriteFileBytes(file, "pdf");
    PathPrefix onPath(bin.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handlerExit);
        fs::remove(record);
        // Each argument ends with a zero byte, so the record shows how many there were.
        WriteShellScript(bin / "xdg-open", "for a; do printf '%s\\0' \"$a\"; done > '" +
                                               record.string() + "'\nexit " +
                                               std::to_string(c.handlerExit));
        EXPECT_EQ(OpenWithDesktopHandler(file), c.outcome);
        EXPECT_EQ(ReadFileBytes(record), file.string() + '\0');
    }
    EXPECT_FALSE(fs::exists(root.work() / "pwned.txt.pdf"));
    EXPECT_FALSE(fs::exists("pwned.txt.pdf"));
}

TEST(DesktopOpener, HandsARelativePathOverAsAnAbsoluteOne) {
    TempMachineRoot root;
    const fs::path bin = root.work() / "bin";
    const fs::path record = root.work() / "opened";
    // A relative "-x" would read as an option; its absolute form cannot.
    tarvos::testing::WriteFileBytes(root.work() / "-x.txt", "x");
    WriteShellScript(bin / "xdg-open", "printf '%s' \"$1\" > '" + record.string() + "'");
    PathPrefix onPath(bin.string());
    const fs::path before = fs::current_path();
    fs::current_path(root.work());
    const OpenOutcome outcome = OpenWithDesktopHandler("-x.txt");
    fs::current_path(before);
    EXPECT_EQ(outcome, OpenOutcome::kOpened);
    EXPECT_EQ(ReadFileBytes(record), (root.work() / "-x.txt").string());
}

TEST(DesktopOpener, AMissingHandlerIsAFailure) {
    TempMachineRoot root;
    // The setting names the handler; one that is not there cannot be started.
    root.WriteMachineSetting("opener", (root.work() / "no-such-opener").string());
    tarvos::testing::WriteFileBytes(root.work() / "a.pdf", "pdf");
    EXPECT_EQ(OpenWithDesktopHandler(root.work() / "a.pdf"), OpenOutcome::kFailed);
}

}  // namespace
}  // namespace tarvos::sealstub::test
