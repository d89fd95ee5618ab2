/*
 * Runs the program under test as a child in a new session, either with stdin from /dev/null and
 * stdout and stderr collected through pipes, or on a new pseudo-terminal that the test types at
 * and reads from. Both ways build argv and envp in ExecArguments before the fork and exec in the
 * child. RunProcess drains both pipes with poll until they close or the deadline passes, then
 * reaps the child. TerminalChild reads the master side on demand. For both, Reap enforces the
 * deadline by killing a child that is still running.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tarvos::cli::testing {
namespace {

using Clock = std::chrono::steady_clock;

// argv and envp for execve, built before fork (the child may only make async-signal-safe calls).
class ExecArguments {
public:
    ExecArguments(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const Environment& environment)
        : program_(program.string()) {
        strings_.push_back(program_);
        strings_.insert(strings_.end(), arguments.begin(), arguments.end());
        // Entries before this index become argv; the rest become envp.
        const size_t argumentCount = strings_.size();
        // An inherited variable is kept unless the given environment names it. The given pairs
        // follow, so each replaced name appears once.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable(*entry);
            const std::string_view name = variable.substr(0, variable.find('='));
            bool replaced = false;
            for (const auto& [key, value] : environment)
                replaced = replaced || key == name;
            if (!replaced) strings_.emplace_back(variable);
        }
        for (const auto& [key, value] : environment)
            strings_.push_back(key + "=" + value);
        // Pointers into strings_ are taken only after it stops growing, so no reallocation can
        // move them.
        for (size_t i = 0; i < strings_.size(); ++i) {
            (i < argumentCount ? argv_ : envp_).push_back(strings_[i].data());
        }
        argv_.push_back(nullptr);
        envp_.push_back(nullptr);
    }

    // execve returns only on failure, and exit code 127 then tells the test the program could not
    // be started.
    [[noreturn]] void Exec() {
        ::execve(program_.c_str(), argv_.data(), envp_.data());
        ::_exit(127);
    }

private:
    std::string program_;
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

int ExitCodeOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

// Waits for the child until the deadline, then kills it.
int Reap(pid_t pid, Clock::time_point deadline) {
    int waitStatus = 0;
    // Polls every 10 ms instead of blocking, so the deadline holds. Past it, the child is killed
    // and waited for, leaving no zombie.
    for (;;) {
        const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) return ExitCodeOf(waitStatus);
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &waitStatus, 0);
            return -1;
        }
        ::usleep(10'000);
    }
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, so a poll after the deadline returns at once instead of waiting forever as
    // it would on -1.
    return int(std::max<int64_t>(left.count(), 0));
}

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments, const Environment& environment,
                         std::chrono::seconds timeout) {
    ExecArguments exec(program, arguments, environment);
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe ends out of the exec'd program, while the dup2 copies made as
    // stdout and stderr lose that flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        exec.Exec();
    }
    ::close(devNull);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's write ends are already closed, so each read end reports end of file once the
    // child's copies are closed.
    if (pid < 0) throw std::runtime_error("fork failed");

    ProcessResult result;
    const auto deadline = Clock::now() + timeout;
    std::array<pollfd, 2> fds{pollfd{outPipe[0], POLLIN, 0}, pollfd{errPipe[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open = 2;
    // Both pipes are read in the same loop, so the child never blocks on one full pipe while the
    // other is being waited on.
    while (open > 0 && Clock::now() < deadline) {
        if (::poll(fds.data(), fds.size(), RemainingMs(deadline)) < 0 && errno != EINTR) break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    // Same deadline as the reading: a child that outlived the reading time is killed at once.
    result.exitCode = Reap(pid, deadline);
    return result;
}

TerminalChild::TerminalChild(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const Environment& environment) {
    ExecArguments exec(program, arguments, environment);
    // O_NOCTTY keeps the test process from taking the master as its own controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> slaveName{};
    // grantpt, unlockpt and ptsname_r must all succeed before the slave side can be opened by
    // name.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, slaveName.data(), slaveName.size()) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setsid();
        // The first terminal a session leader opens becomes its controlling terminal.
        const int slave = ::open(slaveName.data(), O_RDWR);
        // 126 sets a failed terminal open apart from 127, a failed exec.
        if (slave < 0) ::_exit(126);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        if (slave > STDERR_FILENO) ::close(slave);
        exec.Exec();
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

TerminalChild::~TerminalChild() {
    // pid_ is -1 after Wait, so a child that was already reaped is not killed or waited for twice.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

bool TerminalChild::ReadSome(std::chrono::milliseconds timeout) {
    if (closed_) return false;
    pollfd fd{master_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, int(timeout.count()));
    // A timeout or a poll error counts as still open with nothing new read.
    if (ready <= 0) return true;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) {
        output_.append(buffer, size_t(got));
        return true;
    }
    if (got < 0 && errno == EINTR) return true;
    closed_ = true;  // EIO: every copy of the terminal's other end is closed
    return false;
}

bool TerminalChild::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Searches all output gathered so far, so text that arrived during an earlier call also
    // counts.
    while (output_.find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        if (!ReadSome(std::chrono::milliseconds(RemainingMs(deadline)))) {
            return output_.find(text) != std::string::npos;
        }
    }
    return true;
}

void TerminalChild::Type(std::string_view text) {
    while (!text.empty()) {
        // Bytes written to the master are what the child reads on its stdin; partial writes are
        // continued.
        const ssize_t written = ::write(master_, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("cannot type at the terminal");
        text.remove_prefix(size_t(written));
    }
}

int TerminalChild::Wait(std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Reading in 100 ms slices until the terminal closes keeps the child from blocking on a full
    // terminal buffer before it can exit.
    while (Clock::now() < deadline && ReadSome(std::chrono::milliseconds(100))) {
    }
    const int exitCode = Reap(pid_, deadline);
    pid_ = -1;
    return exitCode;
}

}  // namespace tarvos::cli::testing
