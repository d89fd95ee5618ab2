/*
 * Causes faults in forked children after InstallFaultReport and checks from the parent that each
 * child still dies by the expected signal and leaves one report line in the named log. WaitChild
 * reports a death by signal as 128 plus the signal number. The log is read only after the child
 * has ended.
 */
#include "platform/fault_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/file_status.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using tarvos::testing::ForkChild;
using tarvos::testing::ModeOf;
using tarvos::testing::ReadFileBytes;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WaitChild;
using tarvos::testing::WriteFileBytes;

// One fault: how to cause it, the signal expected to end the child, and the cause text expected in
// the report.
struct FaultCase {
    const char* name;
    std::function<void()> fault;
    int endingSignal;
    const char* cause;
};

// Every fault ends the process as it would have ended, after one line that names the program, the
// process and the cause.
TEST(FaultReport, EachFaultLeavesOneLineAndStillEndsTheProcess) {
    const TempMachineRoot machine;
    // An exception that escapes a thread reaches std::terminate, which aborts, so that case ends
    // with SIGABRT but reports its own cause.
    const std::vector<FaultCase> cases = {
        {"SIGSEGV", [] { ::raise(SIGSEGV); }, SIGSEGV, "invalid memory access (SIGSEGV)"},
        {"SIGBUS", [] { ::raise(SIGBUS); }, SIGBUS, "bus error (SIGBUS)"},
        {"SIGFPE", [] { ::raise(SIGFPE); }, SIGFPE, "arithmetic fault (SIGFPE)"},
        {"SIGILL", [] { ::raise(SIGILL); }, SIGILL, "illegal instruction (SIGILL)"},
        {"abort", [] { std::abort(); }, SIGABRT, "aborted (SIGABRT)"},
        {"uncaught", [] { std::thread([] { throw std::runtime_error("not caught"); }).join(); },
         SIGABRT, "uncaught exception"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = machine.work() / (std::string(c.name) + ".log");
        // The child installs the report and then faults; return 0 runs only if the fault failed to
        // end it, which the exit check then catches.
        const pid_t pid = ForkChild([&] {
            p::InstallFaultReport(log);
            c.fault();
            return 0;
        });
        EXPECT_EQ(WaitChild(pid), 128 + c.endingSignal);
        // The line is a UTC timestamp, the program name, the child's pid and the cause, ending in
        // CRLF. Parentheses in the cause are escaped so the regex matches them literally, and
        // regex_match allows nothing else in the file.
        const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC platform_tests pid " +
                              std::to_string(pid) + ": crashed: " +
                              std::regex_replace(c.cause, std::regex("[()]"), "\\$&") + "\r\n");
        const std::string text = ReadFileBytes(log);
        EXPECT_TRUE(std::regex_match(text, line)) << text;
        // The report is created readable and writable by its owner only.
        EXPECT_EQ(ModeOf(log), 0600u);
    }
}

// The report is appended to what is there, and never written through a link planted at its name.
TEST(FaultReport, AppendsAndNeverFollowsALink) {
    const TempMachineRoot machine;
    const fs::path log = machine.work() / "Crash.log";
    WriteFileBytes(log, "earlier line\r\n");
    const fs::path target = machine.work() / "target";
    WriteFileBytes(target, "");
    const fs::path link = machine.work() / "link.log";
    fs::create_symlink(target, link);

    // Two children fault: one reports into the existing log, the other into a symbolic link to
    // target.
    for (const fs::path& file : {log, link}) {
        const pid_t pid = ForkChild([&] {
            p::InstallFaultReport(file);
            ::raise(SIGSEGV);
            return 0;
        });
        EXPECT_EQ(WaitChild(pid), 128 + SIGSEGV);
    }
    const std::string text = ReadFileBytes(log);
    // The log still starts with its earlier line and has gained a report, while the link's target
    // stays empty.
    EXPECT_EQ(text.rfind("earlier line\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("(SIGSEGV)\r\n"), std::string::npos) << text;
    EXPECT_EQ(ReadFileBytes(target), "");
}

}  // namespace
