/*
 * Test helpers built on fork and pipes. ChildProcess forks and runs the body in the child,
 * optionally after switching to another uid and gid, and sends the result back through a pipe;
 * Finish drains the pipe, reaps the child and checks its exit status. StartGate uses a pipe whose
 * read end reaches end of file only once every write end is closed, so children blocked in Wait
 * all go on when the test calls Open. The gate must be created before the children are forked, so
 * that they inherit its ends.
 */
#include "child_process.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace tarvos::kvtest {
namespace {

bool WriteAll(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Uses _exit rather than returning or calling exit, so the forked copy of the test framework never
// runs its destructors or atexit handlers.
[[noreturn]] void RunChild(const ChildBody& body, std::optional<Identity> as, int output) {
    // Exit codes: 0 for success, 2 when the body threw, 3 when the identity switch failed, 4 when
    // the write failed.
    int code = 0;
    try {
        if (as &&
            (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) {
            ::_exit(3);
        }
        if (!WriteAll(output, body())) code = 4;
    } catch (...) {
        code = 2;
    }
    ::_exit(code);
}

}  // namespace

ChildProcess::ChildProcess(const ChildBody& body, std::optional<Identity> as) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        ::close(fds[0]);
        RunChild(body, as, fds[1]);
    }
    ::close(fds[1]);
    // The parent's copy of the write end was closed just above; otherwise Finish's read would
    // never see end of file.
    output_ = fds[0];
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), output_(other.output_) {
    other.pid_ = -1;
    other.output_ = -1;
}

// Without Finish, the destructor still closes the pipe and reaps the child, so no zombie is left
// behind.
ChildProcess::~ChildProcess() {
    if (output_ >= 0) ::close(output_);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::vector<uint8_t> ChildProcess::Finish() {
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(output_);
    output_ = -1;
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A non-zero exit and death by a signal both count as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("child process failed with status " + std::to_string(status));
    }
    return out;
}

StartGate::StartGate() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_ = fds[0];
    write_ = fds[1];
}

StartGate::~StartGate() {
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
}

void StartGate::Wait() {
    // The gate opens when every copy of its write end is closed: the test's and each child's.
    ::close(write_);
    write_ = -1;
    char c = 0;
    // No byte is ever written, so the read returns 0 at end of file once the last write end is
    // closed.
    while (::read(read_, &c, 1) < 0 && errno == EINTR) {
    }
}

void StartGate::Open() {
    ::close(write_);
    write_ = -1;
}

}  // namespace tarvos::kvtest
