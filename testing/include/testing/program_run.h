#pragma once
// Running one of the suite's programs from a test, never through a shell: to its end, with what it
// wrote to its standard output and error (RunProgram), or on a pseudo-terminal the test types at
// (TerminalChild). A program the test talks to line by line while it runs is a ChildProgram
// (child_program.h).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "testing/forked_child.h"

namespace tarvos::testing {

// A program's environment, "NAME=value" each.
using Environment = std::vector<std::string>;

// This process's environment.
Environment ProcessEnvironment();

// base with each "NAME=value" of changes set, replacing a variable of the same name.
Environment WithVariables(Environment base, const Environment& changes);

// This process's environment without its TARVOS_ variables, and TARVOS_ROOT set to root: a
// program of the suite that sees only the test's machine root.
Environment MachineRootEnvironment(const std::filesystem::path& root);

struct RunOptions {
    Environment environment = ProcessEnvironment();
    // A session of its own with standard input from /dev/null: no terminal at all, as in a script.
    bool ownSession = false;
    // The account it runs as (its supplementary groups as forked_child.h gives them).
    std::optional<OtherAccount> as = std::nullopt;
    // Killed when it has not ended by then.
    std::chrono::seconds timeout = std::chrono::seconds(120);
};

struct ProgramResult {
    // The exit code, or 128 + the signal that ended it; -1 when it could not be started or was
    // killed at the timeout.
    int exitCode = -1;
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, const RunOptions& options = {});

// A program whose standard input, output and error are a new pseudo-terminal, which is also its
// controlling terminal (so it can open /dev/tty), as a person at a terminal runs it.
class TerminalChild {
public:
    TerminalChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const Environment& environment);
    TerminalChild(const TerminalChild&) = delete;
    TerminalChild& operator=(const TerminalChild&) = delete;
    // Kills the child if it still runs.
    ~TerminalChild();

    // Reads the terminal until its output so far contains text; false when it did not appear
    // within the timeout or the child closed the terminal.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
    // Types text at the terminal.
    void Type(std::string_view text);
    // Reads on until the child exits; its exit code as RunProgram gives it.
    int Wait(std::chrono::seconds timeout);
    // Everything the child wrote to the terminal so far.
    const std::string& output() const { return output_; }

private:
    // Reads what is there within the timeout; false once the terminal is closed.
    bool ReadSome(std::chrono::milliseconds timeout);

    platform::UniqueFd master_;
    pid_t pid_ = -1;
    bool closed_ = false;
    std::string output_;
};

}  // namespace tarvos::testing
