/*
 * Runs a program as a child process with its standard input and output on pipes and TARVOS_ROOT
 * set to the given machine root. Tests write lines to it, and read lines or everything to end of
 * file; bytes past the last newline wait in buffered_ for the next read. Finish closes the input,
 * waits up to a grace period, then kills the child. It caches the exit code in exitCode_, with a
 * death by signal reported as 128 plus the signal number. The destructor finishes the child when
 * no caller did.
 */
#include "testing/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace tarvos::testing {

ChildProgram::ChildProgram(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::filesystem::path& machineRoot) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps every pipe end out of the program except the two that dup2 copies onto
    // standard input and output, because dup2 clears the flag on the copy.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipes for a child program");
    }
    // argv is built before the fork and points into words, which is not resized afterwards, so the
    // pointers stay valid through execv.
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The setting is copied out before the fork so the child only needs its c_str.
    const std::string rootSetting = machineRoot.string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // In the child, exit code 127 reports that execv failed, and _exit skips the parent's atexit
    // handlers and stdio buffers.
    if (pid_ == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::setenv("TARVOS_ROOT", rootSetting.c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The parent closed the child's ends above, so reads see end of file once the child exits
    // instead of waiting on the parent's own copy.
    input_ = toChild[1];
    output_ = fromChild[0];
}

ChildProgram::~ChildProgram() {
    // When no exit code is cached, Finish closes the input and gives the child five seconds before
    // killing it.
    if (!exitCode_) Finish(std::chrono::seconds(5));
    if (output_ >= 0) ::close(output_);
}

void ChildProgram::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    size_t written = 0;
    // Partial writes resume at the written offset; after a failed write or once input_ is closed
    // (-1), the rest of the line is silently dropped.
    while (input_ >= 0 && written < text.size()) {
        const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += size_t(n);
    }
}

// A full line already in buffered_ is returned without reading. Otherwise chunks of up to 512
// bytes are read until a newline arrives, the timeout passes, or the child closes its output. For
// example, with "ab\ncd" buffered the call returns "ab" and keeps "cd".
std::optional<std::string> ChildProgram::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed each round, so several partial reads share one timeout.
        if (left.count() <= 0) return std::nullopt;
        pollfd watch{output_, POLLIN, 0};
        const int ready = ::poll(&watch, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[512];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, size_t(n));
    }
}

// Closing the input first lets a child that reads standard input to end of file finish. Any
// timeout returns what was collected so far, including buffered text.
std::string ChildProgram::ReadToEnd(std::chrono::milliseconds timeout) {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string all = std::move(buffered_);
    // A moved-from string is only valid but unspecified, so it is cleared before later ReadLine
    // calls use it.
    buffered_.clear();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return all;
        pollfd watch{output_, POLLIN, 0};
        const int ready = ::poll(&watch, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return all;
        char chunk[512];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return all;
        all.append(chunk, size_t(n));
    }
}

// Lines that don't match exactly are consumed and lost to later reads.
bool ChildProgram::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const auto next = ReadLine(left);
        if (!next) return false;
        if (*next == line) return true;
    }
}

// waitpid is polled every 10 ms until the grace period ends, and then the child is sent SIGKILL
// and waited for. A waitpid error other than EINTR returns -1 without caching a code.
int ChildProgram::Finish(std::chrono::milliseconds grace) {
    if (exitCode_) return *exitCode_;
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // For example, a child killed by SIGKILL (9) gives 137, and a child that calls exit(3) gives
    // 3.
    exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return *exitCode_;
}

// A child that has already finished is not signalled again; its cached code is returned.
int ChildProgram::Kill() {
    if (exitCode_) return *exitCode_;
    ::kill(pid_, SIGKILL);
    return Finish(std::chrono::seconds(5));
}

}  // namespace tarvos::testing
