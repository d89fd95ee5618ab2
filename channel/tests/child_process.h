#pragma once
// A forked child that runs alongside the test (RunInChild waits for its child, these tests need
// both ends running at once). The child reports through its exit code and must not use the test
// framework's assertions.

#include <grp.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "testing/test_account.h"

namespace tarvos::channel_tests {

class ChildProcess {
public:
    // Runs body in a child, as the account when given; the child exits with body's result (97 on
    // an exception, 99 when it could not become the account).
    explicit ChildProcess(const std::function<int()>& body,
                          const testing::TemporaryAccount* as = nullptr) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        if (as != nullptr && (::initgroups(as->name().c_str(), as->gid()) != 0 ||
                              ::setgid(as->gid()) != 0 || ::setuid(as->uid()) != 0)) {
            ::_exit(99);
        }
        int code = 97;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    ~ChildProcess() { Wait(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The exit code, or 128 + the signal that ended it; -1 when the fork failed.
    int Wait() {
        if (pid_ <= 0) return -1;
        if (!waited_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            code_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            waited_ = true;
        }
        return code_;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    int code_ = -1;
};

// One byte at a time between a test and its child.
class SignalPipe {
public:
    SignalPipe() {
        if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~SignalPipe() {
        if (fds_[0] >= 0) ::close(fds_[0]);
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    void Send(char c = '!') const { (void)!::write(fds_[1], &c, 1); }
    // The byte sent, or '\0' when none came within a minute (so that a child that failed fails
    // the test instead of hanging it).
    char Receive() const {
        pollfd entry{fds_[0], POLLIN, 0};
        char c = 0;
        if (::poll(&entry, 1, 60'000) != 1 || ::read(fds_[0], &c, 1) != 1) return '\0';
        return c;
    }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace tarvos::channel_tests
