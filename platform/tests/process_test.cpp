/*
 * Tests starting, waiting for and ending child processes, opening documents through the configured
 * opener, listing processes, detached starts, thread ids and Windows-style parameter splitting.
 * Most tests start /bin/sh with a script that records its arguments or exit code, then read the
 * result back from files in a TempMachineRoot work folder. ProcessReaper ties a started child to a
 * scope so a failing assertion still kills and collects it. Some tests change process-wide state
 * (signal actions, the signal mask, an interval timer, the thread's pump) and restore it before
 * asserting.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/accounts.h"
#include "platform/message_pump.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "testing/forked_child.h"
#include "testing/scoped_environment.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using tarvos::platform::SystemError;
using tarvos::testing::NobodyWhenRoot;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::RunInChild;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WriteFileBytes;
using tarvos::testing::WriteShellScript;

const fs::path kShell = "/bin/sh";

// A shell script that writes its arguments, each ended by a zero byte, to the file named by $0.
constexpr const char* kWriteArguments = R"(for a; do printf '%s\0' "$a"; done > "$0")";

// Each zero ends one part: a, zero, zero gives {"a", ""}; bytes after the last zero are dropped,
// and an empty string gives no parts, matching an empty argument list.
std::vector<std::string> SplitAtZeros(const std::string& bytes) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            parts.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// With sh -c, the first extra argument becomes $0 and the rest the positional arguments, which is
// why callers put the output path first for kWriteArguments.
int RunShell(const std::string& script, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"-c", script};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return p::WaitForProcess(p::StartProcess(kShell, arguments));
}

// Returns the SystemError code thrown by starting or waiting, or 0 when the program ran.
uint32_t StartError(const fs::path& program) {
    try {
        const auto process = p::StartProcess(program, {});
        p::WaitForProcess(process);
    } catch (const SystemError& e) {
        return e.code();
    }
    return 0;
}

// A copy of /bin/sleep under another name, so that its image name is known.
fs::path SleepCopy(const fs::path& folder, const std::string& name) {
    const fs::path copy = folder / name;
    // copy_file refuses an existing target, so each name is used once per folder; owner_all then
    // sets read, write and execute for the owner only.
    fs::copy_file("/bin/sleep", copy);
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
}

std::optional<p::ProcessEntry> FindEntry(const std::vector<p::ProcessEntry>& entries, int pid) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [pid](const p::ProcessEntry& e) { return e.pid == pid; });
    if (it == entries.end()) return std::nullopt;
    return *it;
}

// Kills and collects a process when the test ends, however it ends.
class ProcessReaper {
public:
    explicit ProcessReaper(p::StartedProcess process) : process_(process) {}
    // Acts only on a positive pid; Wait hands its process over and leaves StartedProcess{} in its
    // place. SIGKILL first lets the wait return promptly, and a failed wait is swallowed because a
    // destructor must not throw.
    ~ProcessReaper() {
        if (process_.pid > 0) {
            ::kill(process_.pid, SIGKILL);
            try {
                p::WaitForProcess(process_);
            } catch (const SystemError&) {
            }
        }
    }
    ProcessReaper(const ProcessReaper&) = delete;
    ProcessReaper& operator=(const ProcessReaper&) = delete;
    int pid() const { return process_.pid; }
    int Wait() { return p::WaitForProcess(std::exchange(process_, p::StartedProcess{})); }

private:
    p::StartedProcess process_;
};

TEST(StartProcess, PassesEveryArgumentAsItIs) {
    TempMachineRoot root;
    const fs::path out = root.work() / "arguments";
    // Quotes, shell syntax, an empty string, newlines, option-like words and non-ASCII text must
    // all reach the child byte for byte; a shell in between would expand or split some of them.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"two words", "\"double\"", "it's", "a \"mixed\" 'one'"},
        {"", "$HOME", "*", "`id`", "$(id)", "; exit 3", "|", "back\\slash"},
        {"new\nline", "tab\there", "-c", "--", "ünïcödé 名前"},
    };
    for (const auto& arguments : cases) {
        std::vector<std::string> extra{out.string()};
        extra.insert(extra.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RunShell(kWriteArguments, extra), 0);
        EXPECT_EQ(SplitAtZeros(ReadFileBytes(out)), arguments);
    }
}

TEST(StartProcess, ReportsTheExitCode) {
    // Both wait forms must report every code from 0 to 255 unchanged.
    for (int code : {0, 1, 42, 127, 255}) {
        EXPECT_EQ(RunShell("exit " + std::to_string(code)), code) << code;
        EXPECT_EQ(p::WaitForProcessPumping(
                      p::StartProcess(kShell, {"-c", "exit " + std::to_string(code)})),
                  code)
            << code;
    }
}

TEST(StartProcess, KilledProcessReports128PlusTheSignal) {
    // The shell kills itself, giving 128 + 9 = 137; SIGTERM below gives 128 + 15 = 143.
    EXPECT_EQ(RunShell("kill -KILL $$"), 128 + SIGKILL);

    ProcessReaper sleeper(p::StartProcess("/bin/sleep", {"30"}));
    ASSERT_EQ(::kill(sleeper.pid(), SIGTERM), 0);
    EXPECT_EQ(sleeper.Wait(), 128 + SIGTERM);
}

TEST(StartProcess, ProgramThatCannotStartThrows) {
    TempMachineRoot root;
    const fs::path notExecutable = root.work() / "plain.txt";
    WriteFileBytes(notExecutable, "#!/bin/sh\nexit 0\n");
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        fs::path program;
        uint32_t error;
    };
    // A missing file, a missing folder, a bare name found on no PATH folder and an empty name all
    // give kErrorFileNotFound; a file that exists without execute bits gives kErrorAccessDenied,
    // its #! line notwithstanding.
    const Case cases[] = {
        {root.work() / "missing", p::kErrorFileNotFound},
        {"/nonexistent-folder/program", p::kErrorFileNotFound},
        {"tarvos-no-such-program-on-path", p::kErrorFileNotFound},
        {"", p::kErrorFileNotFound},
        {notExecutable, p::kErrorAccessDenied},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartError(c.program), c.error) << c.program;
    }
}

TEST(StartProcess, BareNameIsFoundOnPath) {
    EXPECT_EQ(p::WaitForProcess(p::StartProcess("true", {})), 0);
}

TEST(StartProcess, ChildInheritsOnlyStandardDescriptors) {
    // A descriptor opened without close-on-exec, as code outside the layer may leave one.
    const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 40);
    ASSERT_GE(leaked, 40);
    const std::string script = "[ -e /proc/self/fd/" + std::to_string(leaked) +
                               " ] && exit 3; [ -e /proc/self/fd/0 ] && [ -e /proc/self/fd/1 ] && "
                               "[ -e /proc/self/fd/2 ] || exit 4; exit 0";
    const int code = RunShell(script);
    ::close(leaked);
    EXPECT_EQ(code, 0) << "3: the child got the descriptor; 4: it lost a standard one";
}

// The child starts with every signal at its default action and none blocked, whatever the
// starting thread had.
TEST(StartProcess, ChildStartsWithDefaultSignals) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    // An ignored action and a blocked signal both normally survive fork and exec, so without a
    // reset in the start the children would ignore SIGTERM and never see SIGINT.
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigset_t previousMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

    // Both children start while the changes are in force; restoring them right after leaves the
    // test process as it was for the kills and later tests.
    ProcessReaper terminated(p::StartProcess("/bin/sleep", {"10"}));
    ProcessReaper interrupted(p::StartProcess("/bin/sleep", {"10"}));
    ::sigaction(SIGTERM, &previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    ::kill(terminated.pid(), SIGTERM);
    ::kill(interrupted.pid(), SIGINT);
    EXPECT_EQ(terminated.Wait(), 128 + SIGTERM);
    EXPECT_EQ(interrupted.Wait(), 128 + SIGINT);
}

TEST(WaitForProcess, SignalsToTheWaiterDoNotCutTheWaitShort) {
    struct sigaction onAlarm {};
    onAlarm.sa_handler = [](int) {};
    onAlarm.sa_flags = 0;  // no SA_RESTART: every blocking call sees EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &onAlarm, &previous), 0);
    // Fires SIGALRM every 5 ms, about 40 times during each 0.2 s wait.
    itimerval every5ms{{0, 5000}, {0, 5000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every5ms, nullptr), 0);

    const int blocking = p::WaitForProcess(p::StartProcess(kShell, {"-c", "sleep 0.2; exit 5"}));
    const int pumping =
        p::WaitForProcessPumping(p::StartProcess(kShell, {"-c", "sleep 0.2; exit 6"}));

    // Timer and handler are restored before the checks, so a failed expectation cannot leave
    // alarms running.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_EQ(blocking, 5);
    EXPECT_EQ(pumping, 6);
}

TEST(WaitForProcess, RefusesWhatIsNotAnUncollectedChild) {
    const auto process = p::StartProcess("true", {});
    ASSERT_EQ(p::WaitForProcess(process), 0);
    // Zero and negative pids would otherwise wait for any child or a process group.
    for (int pid : {process.pid, 0, -1, ::getpid()}) {
        // Each must throw kErrorInvalidHandle: the first was already collected above and the last
        // is this process, no child of its own.
        try {
            p::WaitForProcess(p::StartedProcess{pid});
            ADD_FAILURE() << pid;
        } catch (const SystemError& e) {
            EXPECT_EQ(e.code(), p::kErrorInvalidHandle) << pid;
        }
    }
}

// Global, so the captureless pump lambda can count its calls.
int pumpCalls = 0;

TEST(WaitForProcessPumping, CallsTheThreadsPumpWhileWaiting) {
    pumpCalls = 0;
    p::SetThreadMessagePump([] { ++pumpCalls; });
    // A 0.2 s child is expected to give the pump at least two turns.
    const int code = p::WaitForProcessPumping(p::StartProcess(kShell, {"-c", "sleep 0.2; exit 9"}));
    // Cleared before asserting so that later pumping waits do not call this pump.
    p::SetThreadMessagePump(nullptr);
    EXPECT_EQ(code, 9);
    EXPECT_GE(pumpCalls, 2);
}

// An opener that writes its arguments, each ended by a zero byte, to a file.
std::string RecordArgumentsTo(const fs::path& out) {
    // The output path is fixed inside the script, so every argument the opener gets, the first
    // included, is recorded.
    return "for a; do printf '%s\\0' \"$a\"; done > '" + out.string() + "'";
}

TEST(ShellOpen, RunsTheConfiguredOpenerWithSeparateArguments) {
    // The first argument carries spaces and a ; rm command: it must arrive as one argument and
    // never pass through a shell.
    const std::vector<std::string> expected{"C:\\docs\\a b; rm -rf x.txt", "--flag", "two words"};
    // The setting is the administrator's: a host path, or a Windows path on a drive.
    for (const bool windowsForm : {false, true}) {
        TempMachineRoot root;
        const fs::path out = root.work() / "opened";
        const fs::path opener = root.work() / "opener";
        WriteShellScript(opener, RecordArgumentsTo(out));
        // The Windows form names the same script; the test passes only if C:\work is mapped onto
        // the machine root's work folder.
        root.WriteMachineSetting("opener", windowsForm ? "C:\\work\\opener" : opener.string());
        const int code = p::WaitForProcess(p::ShellOpen(expected[0], {expected[1], expected[2]}));
        ASSERT_EQ(code, 0) << windowsForm;
        EXPECT_EQ(SplitAtZeros(ReadFileBytes(out)), expected) << windowsForm;
    }
}

TEST(ShellOpen, WithoutASettingRunsXdgOpenFromPath) {
    TempMachineRoot root;
    const fs::path out = root.work() / "opened";
    const fs::path bin = root.work() / "bin";
    WriteShellScript(bin / "xdg-open", RecordArgumentsTo(out));
    int code = -1;
    {
        // Puts bin ahead on PATH for this scope only, so the xdg-open found is the recording
        // script.
        const tarvos::testing::PathPrefix onPath(bin.string());
        // The URL's ? and & must reach xdg-open inside one argument.
        code = p::WaitForProcess(p::ShellOpen("https://example.com/a?b=c&d", {}));
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(SplitAtZeros(ReadFileBytes(out)),
              std::vector<std::string>{"https://example.com/a?b=c&d"});
}

TEST(ProcessSnapshot, HoldsThisProcess) {
    const auto entries = p::ProcessSnapshot();
    const auto self = FindEntry(entries, ::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parentPid, ::getppid());
    EXPECT_EQ(self->uid, ::getuid());
    // platform_tests is the file name of this test program.
    EXPECT_EQ(self->imageName, u"platform_tests");
    EXPECT_EQ(self->executable, fs::canonical("/proc/self/exe"));
}

TEST(ProcessById, DescribesThisProcessAndNothingForAnUnusedPid) {
    const auto self = p::ProcessById(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->uid, ::getuid());
    EXPECT_EQ(self->sessionId, p::CurrentSessionId());
    EXPECT_EQ(self->executable, fs::canonical("/proc/self/exe"));
    EXPECT_FALSE(p::ProcessById(0));
    EXPECT_FALSE(p::ProcessById(-5));
    // 0 and negative pids name no process, and 0x7FFFFFF0 lies above any pid Linux hands out.
    EXPECT_FALSE(p::ProcessById(0x7FFFFFF0));
}

TEST(ProcessSnapshot, HoldsStartedChildrenByTheirImageNames) {
    TempMachineRoot root;
    // The second name has the shapes that trip a reader of /proc/<pid>/stat: spaces and
    // parentheses in the command name.
    for (const std::string name : {"TicketSvc.exe", "svc) (x 1"}) {
        const fs::path program = SleepCopy(root.work(), name);
        ProcessReaper child(p::StartProcess(program, {"30"}));
        const auto entry = FindEntry(p::ProcessSnapshot(), child.pid());
        ASSERT_TRUE(entry) << name;
        EXPECT_EQ(entry->parentPid, ::getpid()) << name;
        EXPECT_EQ(entry->uid, ::getuid()) << name;
        EXPECT_EQ(entry->imageName, p::Utf8ToWide(name));
        EXPECT_EQ(entry->executable, fs::canonical(program));

        // A program removed while it runs keeps its name.
        fs::remove(program);
        const auto removed = FindEntry(p::ProcessSnapshot(), child.pid());
        ASSERT_TRUE(removed) << name;
        EXPECT_EQ(removed->imageName, p::Utf8ToWide(name));
        // The file is gone, so canonical(program) would fail; the expected path joins the
        // canonical folder with the name instead.
        EXPECT_EQ(removed->executable, fs::canonical(root.work()) / name);
    }
}

// Another account cannot read this process's executable link; the snapshot it takes names this
// process from its command line.
TEST(ProcessSnapshot, NamesOtherAccountsProcessesFromTheirCommandLine) {
    const auto nobody = NobodyWhenRoot();
    if (!nobody) GTEST_SKIP() << "needs root and the account nobody";
    const int self = ::getpid();
    const int parent = ::getppid();
    // The child runs as nobody; since the test needs root, this process's uid is 0.
    const int code = RunInChild(
        [&] {
            const auto entry = FindEntry(p::ProcessSnapshot(), self);
            if (!entry) return 1;
            if (entry->imageName != u"platform_tests") return 2;
            if (entry->uid != 0 || entry->parentPid != parent) return 3;
            return 0;
        },
        nobody);
    EXPECT_EQ(code, 0) << "1: not listed; 2: wrong image name; 3: wrong uid or parent";
}

// A detached program is handed over and runs on its own: the starter does not wait for it, and it
// finds exactly what it was given and nothing of its starter (environment, folder, umask, input).
TEST(StartDetached, TheProgramRunsOnItsOwnWithWhatItWasGiven) {
    const TempMachineRoot machine;
    const fs::path output = machine.work() / "detached.log";
    const fs::path done = machine.work() / "done";
    WriteFileBytes(output, "earlier\n");
    const std::string script =
        "env | sort; pwd; umask; if read line; then echo input; else echo "
        "no input; fi; echo to error >&2; : > '" +
        done.string() + "'";
    // The argument list carries argv[0], sh, itself, and the environment is passed unsorted so
    // that env | sort must put A before B.
    p::StartDetached("/bin/sh", {"sh", "-c", script}, {"B=2", "A=1"}, output);
    // StartDetached does not wait, so this polls for the done file every 10 ms for up to 10 s.
    for (int i = 0; i < 1000 && !fs::exists(done); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(done));
    const std::string text = ReadFileBytes(output);
    // The log still begins with its earlier content, so it was appended to, followed by the given
    // variables in sorted order.
    EXPECT_EQ(text.rfind("earlier\nA=1\nB=2\n", 0), 0u) << text;
    // Working folder /, umask 0077, no readable input, and standard error written to the same log.
    EXPECT_NE(text.find("\n/\n0077\nno input\nto error\n"), std::string::npos) << text;

    EXPECT_THROW(p::StartDetached(machine.work() / "missing", {"missing"}, {}, output),
                 SystemError);
    // A file without execute bits is reported here as kErrorFileNotFound, where StartProcess
    // reports kErrorAccessDenied.
    try {
        p::StartDetached(output, {"not a program"}, {}, output);
        ADD_FAILURE() << "a file without execute bits started";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.code(), p::kErrorFileNotFound);
    }
}

// The starter hears of an exec that failed in the detached child instead of losing it.
TEST(StartDetached, AProgramThatCannotBeRunIsReported) {
    const TempMachineRoot machine;
    const fs::path notAProgram = machine.work() / "garbage";
    // Execute bits are set but no loader accepts the contents, so the exec fails in the detached
    // child and must still reach the starter as an exception.
    WriteFileBytes(notAProgram, std::string(64, '\x7f'));
    fs::permissions(notAProgram, fs::perms::owner_all);
    EXPECT_THROW(p::StartDetached(notAProgram, {"garbage"}, {}, machine.work() / "log"),
                 SystemError);
}

TEST(IgnoreBrokenPipes, AWriteToAGoneReaderFailsInsteadOfEndingTheProcess) {
    // Runs in a child so the changed SIGPIPE action stays out of the test process; 2 means the
    // pipe could not be made, 1 that the write did not fail with EPIPE.
    EXPECT_EQ(RunInChild([] {
                  p::IgnoreBrokenPipes();
                  int fds[2];
                  if (::pipe(fds) != 0) return 2;
                  ::close(fds[0]);
                  const bool failed = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
                  return failed ? 0 : 1;
              }),
              0);
}

}  // namespace

TEST(TerminateProcess, EndsAProcessAndRefusesWhatIsNotThere) {
    const auto child = p::StartProcess("/bin/sleep", {"30"});
    // The requested exit code 1 is not what the child reports: it ends as if by SIGKILL.
    EXPECT_EQ(p::TerminateProcess(child.pid, 1), p::kErrorSuccess);
    EXPECT_EQ(p::WaitForProcess(child), 128 + SIGKILL);
    // Once the child is collected its pid is refused, and so is 0.
    EXPECT_EQ(p::TerminateProcess(child.pid, 1), p::kErrorInvalidParameter);
    EXPECT_EQ(p::TerminateProcess(0, 1), p::kErrorInvalidParameter);
}

TEST(ProcessSnapshot, LeavesOutAProcessThatEndedButIsNotCollected) {
    const auto child = p::StartProcess("/bin/true", {});
    // Not waited for yet: it ends and stays a zombie until collected.
    for (int i = 0; i < 500; ++i) {
        // Polls every 10 ms for up to 5 s until the ended child is no longer reported.
        if (!p::ProcessById(child.pid)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(p::ProcessById(child.pid));
    EXPECT_FALSE(FindEntry(p::ProcessSnapshot(), child.pid));
    // The wait still succeeds with 0, showing the child was an uncollected zombie and not gone.
    EXPECT_EQ(p::WaitForProcess(child), 0);
}

// Mutex ownership is recorded under the thread id: two threads of one process must never share it,
// and the first thread's is the process id, as another process sees it in its process list. The
// process id is the same on every thread.
TEST(CurrentThreadId, TellsThreadsOfOneProcessApart) {
    const uint32_t mine = p::CurrentThreadId();
    EXPECT_EQ(mine, uint32_t(::getpid()));
    EXPECT_EQ(p::CurrentProcessId(), mine);
    EXPECT_EQ(p::CurrentThreadId(), mine);
    uint32_t other = 0;
    uint32_t processSeenByOther = 0;
    // The lambda writes through references, and join() completes before those values are read.
    std::thread([&] {
        other = p::CurrentThreadId();
        processSeenByOther = p::CurrentProcessId();
    }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(processSeenByOther, mine);
}

namespace {

TEST(SplitParameters, FollowsTheWindowsRules) {
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
    };
    // Texts are C literals, so "a\\\\b" is a, two backslashes, b. Worked cases: a"b c"d toggles
    // quoting mid-word into the one argument ab cd; "" gives one empty argument; inside quotes, a
    // doubled quote yields one literal quote, so "say ""hi""" becomes say "hi".
    const Case cases[] = {
        {"", {}},
        {"  a  b\tc ", {"a", "b", "c"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},         // backslashes without a quote are literal
        {"a\\\"b", {"a\"b"}},           // \" is a quote
        {"\"a\\\\\" b", {"a\\", "b"}},  // \\" is a backslash and the end of the quotes
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p::SplitParameters(c.text), c.arguments) << c.text;
    }
}

TEST(ShellExecuteProgram, StartsTheProgramWithoutWaitingAndCollectsIt) {
    TempMachineRoot root;
    // The script writes to a .part file and renames it, so the poll below never reads a
    // half-written list.
    const fs::path script = root.work() / "record.sh";
    const fs::path out = root.work() / "arguments";
    const fs::path go = root.work() / "go";
    // It runs on only once the test lets it: returning before proves nobody waited for it.
    WriteShellScript(script, "while [ ! -e " + go.string() + " ]; do sleep 0.01; done\n" +
                                 "for a; do printf '%s\\0' \"$a\"; done > " + out.string() +
                                 ".part && mv " + out.string() + ".part " + out.string() + "\n");
    // The Windows path reaches record.sh through C:\work, and the parameter text is split by the
    // Windows rules into -e and C:\a b\list.
    const auto started = p::ShellExecuteProgram(u"C:\\work\\record.sh", u"-e \"C:\\a b\\list\"");
    EXPECT_GT(started.pid, 0);
    WriteFileBytes(go, "");
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(SplitAtZeros(ReadFileBytes(out)), (std::vector<std::string>{"-e", "C:\\a b\\list"}));
    // Collected by the platform: no zombie remains.
    for (int i = 0; i < 500 && p::ProcessById(started.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(p::ProcessById(started.pid));
    // A missing program throws at once instead of yielding a pid.
    EXPECT_THROW(p::ShellExecuteProgram(u"C:\\work\\missing.exe", u""), SystemError);
}

}  // namespace
