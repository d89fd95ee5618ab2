// Starting programs and waiting for them, and finding running processes.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostenv_fixture.h"
#include "platform/message_pump.h"
#include "platform/process.h"

namespace tarvos::hostenv_tests {
namespace {

namespace fs = std::filesystem;

// Exercises the host's process helpers against real child processes on the test machine. The
// fixture writes small shell scripts under the machine's work folder, which the helpers reach as
// C:\work. Each script records its arguments to record.txt, so a test can check what the child
// actually received. RunningImage puts a sleeping process in the process list under a chosen image
// name, which lets the running-program checks find it by name or substring. The ExToWaitEx test
// installs a thread message pump and counts how often the wait calls it.
class ProcessTest : public BareMachineTest {
protected:
    // A shell script under C:\work that writes its arguments, one a line, to `record` and exits
    // with `code`.
    fs::path Script(const std::string& name, int code, bool executable = true) const {
        const fs::path path = machine().work() / name;
        testing::WriteFileBytes(path,
                                "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                    Record().string() + "\"\nexit " + std::to_string(code) + "\n");
        fs::permissions(path, executable ? fs::perms::owner_all
                                         : fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }
    fs::path Record() const { return machine().work() / "record.txt"; }
    std::vector<std::string> Recorded() const {
        std::vector<std::string> lines;
        std::ifstream in(Record());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(ProcessTest, CreateProcessPassesTheTextAsOneArgumentAndReturnsTheExitCode) {
    Script("args.sh", 42);
    // The whole text reaches the script as one argument, quotes included, and the call answers the
    // child's exit code rather than a success flag.
    EXPECT_EQ(HT_CreateProcessExToWait("C:\\work\\args.sh", "two words \"and quotes\""), 42u);
    EXPECT_EQ(Recorded(), std::vector<std::string>{"two words \"and quotes\""});
    // The script's redirect truncates record.txt even when the loop runs zero times. A null
    // argument text therefore leaves an empty record instead of the previous run's line.
    EXPECT_EQ(HT_CreateProcessExToWait("C:\\work\\args.sh", nullptr), 42u);
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(ProcessTest, CreateProcessAnswersZeroWhenNothingStarts) {
    EXPECT_EQ(HT_CreateProcessExToWait("C:\\work\\missing.exe", "x"), 0u);
    EXPECT_EQ(HT_CreateProcessExToWait(nullptr, "x"), 0u);
    // Written with owner read and write only, so the script exists but cannot be executed, and the
    // call still answers 0.
    Script("plain.txt", 3, false);
    EXPECT_EQ(HT_CreateProcessExToWait("C:\\work\\plain.txt", "x"), 0u);
}

TEST_F(ProcessTest, ShellExecuteStartsProgramsWithTheirParameters) {
    Script("tool.sh", 0);
    // Unlike CreateProcess, the parameters are split at spaces, with double quotes grouping "C:\my
    // file.txt" into one argument. The answer is 1 for a start even though the script exits 0.
    EXPECT_EQ(HT_ShellExecuteExToWait("C:\\work\\tool.sh", "-o \"C:\\my file.txt\" last"), 1);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"-o", "C:\\my file.txt", "last"}));
    EXPECT_EQ(HT_ShellExecuteExToWait("C:\\work\\missing.sh", ""), 0);
    EXPECT_EQ(HT_ShellExecuteExToWait(nullptr, ""), 0);
}

TEST_F(ProcessTest, ShellExecuteHandsDocumentsToTheDesktopsHandler) {
    const fs::path opener = Script("opener.sh", 0);
    // Machine setting "opener" names the program that receives documents and links. Pointing it at
    // a recording script shows exactly what is handed over.
    machine().WriteMachineSetting("opener", opener.string());
    testing::WriteFileBytes(machine().work() / "readme.txt", "text");
    EXPECT_EQ(HT_ShellExecuteExToWait("C:\\work\\readme.txt", nullptr), 1);
    const auto recorded = Recorded();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(fs::path(recorded[0]), machine().work() / "readme.txt");

    // A link is not mapped to a file; it goes to the opener as given, with the parameters as
    // further arguments.
    EXPECT_EQ(HT_ShellExecuteExToWait("https://example.com/help", "x"), 1);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"https://example.com/help", "x"}));
}

// A global, so the captureless lambda passed as the pump can reach it.
std::atomic<int> pumped{0};

TEST_F(ProcessTest, TheExFormKeepsTheThreadsMessagesFlowing) {
    const fs::path path = machine().work() / "slow.sh";
    // The 0.3 second sleep keeps the wait going long enough for the pump to be called at least
    // once.
    testing::WriteFileBytes(path, "#!/bin/sh\nsleep 0.3\n");
    fs::permissions(path, fs::perms::owner_all);
    pumped = 0;
    platform::SetThreadMessagePump([] { ++pumped; });
    EXPECT_EQ(HT_ShellExecuteExToWaitEx("C:\\work\\slow.sh", nullptr), 1);
    // Cleared before the assertions so no later test on this thread calls into this lambda.
    platform::SetThreadMessagePump(nullptr);
    EXPECT_GT(pumped.load(), 0);
}

// A running copy of sleep under another image name, ended when the test is done.
class RunningImage {
public:
    RunningImage(const fs::path& folder, const std::string& imageName) {
        const fs::path copy = folder / imageName;
        // /bin/sleep copied under the wanted name makes that name the image name in the process
        // list.
        fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all);
        // Thirty seconds outlasts any test here; the destructor ends the process long before that.
        process_ = platform::StartProcess(copy, {"30"});
    }
    ~RunningImage() {
        ::kill(process_.pid, SIGKILL);
        platform::WaitForProcess(process_);
    }

private:
    platform::StartedProcess process_;
};

TEST_F(ProcessTest, CheckExeRunningComparesImageNamesIgnoringCase) {
    RunningImage running(machine().work(), "HtCheck.Exe");
    int32_t flag = -1;
    EXPECT_EQ(HT_CheckExeRunningA("htcheck.exe", &flag), HT_OK);
    EXPECT_EQ(flag, 1);
    // "htcheck" does not match "HtCheck.Exe", so the whole image name is compared, not a prefix.
    EXPECT_EQ(HT_CheckExeRunningA("htcheck", &flag), HT_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(HT_CheckExeRunningA(nullptr, &flag), HT_E_INVALID);
    EXPECT_EQ(HT_ISGDSRunning(&flag), HT_OK);
    EXPECT_EQ(flag, 0);
}

TEST_F(ProcessTest, SuiteProgramsAreFoundBySubstring) {
    RunningImage running(machine().work(), "rf.exe");
    struct Case {
        uint32_t flags;
        int32_t running;
    };
    // "rf.exe" occurs in "trvrf.exe " (0x4) and "trvscprf.exe " (0x8), not in the others.
    const Case cases[] = {{0, 0}, {0x4, 1}, {0x8, 1}, {0x1, 0}, {0x10, 0}, {0x1FF, 1}, {0x1F3, 0}};
    for (const Case& c : cases) {
        int32_t flag = -1;
        EXPECT_EQ(HT_CheckOtherAPsRunning(c.flags, &flag), HT_OK);
        EXPECT_EQ(flag, c.running) << std::hex << c.flags;
    }
    int32_t flag = -1;
    EXPECT_EQ(HT_ISSVXLoaderRunning(&flag), HT_OK);
    EXPECT_EQ(flag, 0);
}

TEST_F(ProcessTest, TheLoaderIsFoundUnderItsOwnName) {
    RunningImage running(machine().work(), "trvDaemon.exe");
    int32_t flag = -1;
    EXPECT_EQ(HT_ISSVXLoaderRunning(&flag), HT_OK);
    EXPECT_EQ(flag, 1);
}

TEST(EnsureLoader, AlwaysFails) {
    EXPECT_EQ(HT_EnsureLDRunning(), HT_E_GENERAL);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
