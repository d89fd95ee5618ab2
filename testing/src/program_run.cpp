/*
 * Runs programs for tests with a chosen environment and timeout, and drives programs on a
 * pseudo-terminal. RunProgram builds argv and envp before forking, sends the child's stdout and
 * stderr into two pipes, and reads both with poll until they close or the deadline passes. It then
 * reaps the child under that same deadline. TerminalChild runs the program as a session leader on
 * the slave side of a pseudo-terminal; tests type input on the master and wait for text in its
 * output. The environment helpers start from this process's environment and replace variables by
 * name.
 */
#include "testing/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace tarvos::testing {
namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;

// argv and envp for execve, made before the fork: after it the child may only make
// async-signal-safe calls.
class ExecArguments {
public:
    // argv_ and envp_ point into words_ and environment_, which are not changed afterwards, so the
    // object must outlive Exec.
    ExecArguments(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  Environment environment)
        : program_(program.string()), environment_(std::move(environment)) {
        words_.push_back(program_);
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        for (std::string& word : words_)
            argv_.push_back(word.data());
        argv_.push_back(nullptr);
        for (std::string& variable : environment_)
            envp_.push_back(variable.data());
        envp_.push_back(nullptr);
    }

    // Only returns when the program could not be started.
    int Exec() {
        ::execve(program_.c_str(), argv_.data(), envp_.data());
        // 127 becomes the child's exit code through ForkChild.
        return 127;
    }

private:
    std::string program_;
    std::vector<std::string> words_;
    Environment environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// Close-on-exec keeps pipe ends out of the program except those that dup2 copies onto stdout and
// stderr.
std::pair<UniqueFd, UniqueFd> MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Clamped at zero because a negative timeout makes poll wait forever.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<int64_t>(left.count(), 0));
}

// For example, SIGKILL gives 137 and exit(2) gives 2.
int ExitCodeOf(int waitStatus) {
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

// Waits for the child until the deadline, then kills it: -1 then.
int Reap(pid_t pid, Clock::time_point deadline) {
    // Polls every 5 ms. After a kill it returns -1, which is distinct from every exit code
    // ExitCodeOf can give.
    int waitStatus = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) return ExitCodeOf(waitStatus);
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        ::usleep(5'000);
    }
}

// Reads both pipes until the program has closed them or the deadline has passed.
void Collect(UniqueFd out, UniqueFd err, Clock::time_point deadline, ProgramResult& result) {
    // The pipes are owned here, so each end closes as soon as it reaches end of file or an error,
    // or when Collect returns.
    std::array<UniqueFd, 2> pipes{std::move(out), std::move(err)};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::array<pollfd, 2> fds{pollfd{pipes[0].get(), POLLIN, 0}, pollfd{pipes[1].get(), POLLIN, 0}};
    int open = 2;
    while (open > 0 && Clock::now() < deadline) {
        // EINTR just repeats the loop; any other poll error stops collecting.
        if (::poll(fds.data(), fds.size(), RemainingMs(deadline)) < 0 && errno != EINTR) break;
        for (size_t i = 0; i < fds.size(); ++i) {
            // A closed pipe has fd -1, which poll ignores and reports with revents 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                pipes[i].Reset();
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

// Copies every variable as a NAME=value string.
Environment ProcessEnvironment() {
    Environment variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        variables.emplace_back(*entry);
    return variables;
}

Environment WithVariables(Environment base, const Environment& changes) {
    for (const std::string& change : changes) {
        // The name keeps its '=', so "PATH=" never matches "PATHEXT=...". For example, "HOME=/x"
        // removes every HOME entry and then appends the new one.
        const std::string_view name = std::string_view(change).substr(0, change.find('=') + 1);
        std::erase_if(base,
                      [&](const std::string& variable) { return variable.starts_with(name); });
        base.push_back(change);
    }
    return base;
}

// Drops every TARVOS_ variable inherited from the test process, then sets only TARVOS_ROOT.
Environment MachineRootEnvironment(const std::filesystem::path& root) {
    Environment environment = ProcessEnvironment();
    std::erase_if(environment,
                  [](const std::string& variable) { return variable.starts_with("TARVOS_"); });
    environment.push_back("TARVOS_ROOT=" + root.string());
    return environment;
}

ProgramResult RunProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, const RunOptions& options) {
    ExecArguments exec(program, arguments, options.environment);
    auto [outRead, outWrite] = MakePipe();
    auto [errRead, errWrite] = MakePipe();
    const UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const bool ownSession = options.ownSession;
    const pid_t pid = ForkChild(
        [&] {
            // With ownSession the child leads a new session with no controlling terminal and reads
            // stdin from /dev/null. 126 marks a setup failure, apart from 127 for a failed exec.
            if (ownSession && (::setsid() < 0 || ::dup2(devNull.get(), STDIN_FILENO) < 0)) {
                return 126;
            }
            if (::dup2(outWrite.get(), STDOUT_FILENO) < 0 ||
                ::dup2(errWrite.get(), STDERR_FILENO) < 0) {
                return 126;
            }
            return exec.Exec();
        },
        options.as);
    // The parent's write ends must close, or Collect would never see end of file.
    outWrite.Reset();
    errWrite.Reset();
    ProgramResult result;
    // When fork fails the result comes back with no output collected.
    if (pid < 0) return result;
    // Collect and Reap share one deadline, so the whole run is bounded by options.timeout plus the
    // kill.
    const auto deadline = Clock::now() + options.timeout;
    Collect(std::move(outRead), std::move(errRead), deadline, result);
    result.exitCode = Reap(pid, deadline);
    return result;
}

// O_NOCTTY keeps the master from becoming the test's controlling terminal.
TerminalChild::TerminalChild(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const Environment& environment)
    : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    ExecArguments exec(program, arguments, environment);
    std::array<char, 128> slaveName{};
    // grantpt and unlockpt must succeed before the slave can be opened by name.
    if (!master_.valid() || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0 ||
        ::ptsname_r(master_.get(), slaveName.data(), slaveName.size()) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    pid_ = ForkChild([&] {
        ::setsid();
        // The first terminal a session leader opens becomes its controlling terminal.
        const int slave = ::open(slaveName.data(), O_RDWR);
        if (slave < 0) return 126;
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        // The slave is closed only when it is not itself one of descriptors 0 to 2.
        if (slave > STDERR_FILENO) ::close(slave);
        return exec.Exec();
    });
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

// Wait sets pid_ to -1, so a child that was already reaped is not killed again.
TerminalChild::~TerminalChild() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        WaitChild(pid_);
    }
}

// Returns true while output may still come, including a timeout or poll error with nothing read,
// and false once the terminal is closed.
bool TerminalChild::ReadSome(std::chrono::milliseconds timeout) {
    if (closed_) return false;
    pollfd fd{master_.get(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, int(timeout.count()));
    if (ready <= 0) return true;
    char buffer[4096];
    const ssize_t got = ::read(master_.get(), buffer, sizeof buffer);
    if (got > 0) {
        output_.append(buffer, size_t(got));
        return true;
    }
    if (got < 0 && errno == EINTR) return true;
    closed_ = true;  // EIO: every copy of the terminal's other end is closed
    return false;
}

// Searches all output gathered since the child started, so text printed before this call also
// matches.
bool TerminalChild::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        if (!ReadSome(std::chrono::milliseconds(RemainingMs(deadline)))) {
            return output_.find(text) != std::string::npos;
        }
    }
    return true;
}

// Resumes after partial writes and EINTR; any other failure throws.
void TerminalChild::Type(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(master_.get(), text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("cannot type at the terminal");
        text.remove_prefix(size_t(written));
    }
}

// Drains output in 100 ms steps until the terminal closes, so a child blocked writing to a full
// terminal can exit. It is then reaped with the rest of the deadline, and -1 means it was killed.
int TerminalChild::Wait(std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && ReadSome(std::chrono::milliseconds(100))) {
    }
    const int exitCode = Reap(pid_, deadline);
    pid_ = -1;
    return exitCode;
}

}  // namespace tarvos::testing
