#pragma once
// Running the tarvos program as a child process: plainly (no terminal at all, as in a script) or
// on a new pseudo-terminal (as a person at a terminal sees it).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvos::cli::testing {

// Variables set (or replaced) on top of this process's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProcessResult {
    int exitCode = -1;  // -1 when the child did not exit by itself
    std::string out;
    std::string err;
};

// Runs the program in a session of its own (so it has no terminal), stdin from /dev/null, and
// collects its output. A child still running after the timeout is killed.
ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, const Environment& environment,
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// A child whose stdin, stdout and stderr are a new pseudo-terminal, which is also its controlling
// terminal (so it can open /dev/tty).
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
    // Reads on until the child exits; its exit code, or -1 when it did not exit by itself in time.
    int Wait(std::chrono::seconds timeout);
    // Everything the child wrote to the terminal so far.
    const std::string& output() const { return output_; }

private:
    // Reads what is there within the timeout; false once the terminal is closed.
    bool ReadSome(std::chrono::milliseconds timeout);

    int master_ = -1;
    pid_t pid_ = -1;
    bool closed_ = false;
    std::string output_;
};

}  // namespace tarvos::cli::testing
