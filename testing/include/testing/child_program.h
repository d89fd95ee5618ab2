#pragma once
// A program a test runs beside itself and talks to line by line: its standard input and output
// are pipes to the test. The program gets the test's machine root in TARVOS_ROOT. It is told to end
// by closing its input, and killed when it does not end within a few seconds.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvos::testing {

class ChildProgram {
public:
    ChildProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& machineRoot);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return pid_; }
    void WriteLine(const std::string& line);
    // The next line of its output, without the line feed; nullopt at its end or after the time-out.
    std::optional<std::string> ReadLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reads lines until one equals `line`; false at the end or after the time-out.
    bool WaitForLine(const std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Closes its input and reads everything it still prints, up to its end.
    std::string ReadToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Closes its input and waits for it (killing it after the grace time); its exit code.
    int Finish(std::chrono::milliseconds grace = std::chrono::seconds(10));
    // Kills it at once; its exit code (128 + signal).
    int Kill();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> exitCode_;
};

}  // namespace tarvos::testing
