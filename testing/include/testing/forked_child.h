#pragma once
// Running part of a test in a forked child, as root or as another account. The child reports
// through its exit code, or numbers back through a pipe; it must not use the test framework's
// assertions.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "testing/test_account.h"

namespace tarvos::testing {

// Runs body in a forked child (as the account when given, with its groups) and returns the numbers
// it produced; nullopt when the child failed to run or report.
std::optional<std::vector<int64_t>> RunInChild(const std::function<std::vector<int64_t>()>& body,
                                               const TemporaryAccount* as = nullptr);

// The ids a child takes on. With the account's name it takes the account's supplementary groups,
// as a login gives them; without, it has none.
struct OtherAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name = {};  // initialised, so that {uid, gid} alone is a complete account
};

OtherAccount AsOtherAccount(const TemporaryAccount& account);

// "nobody", when the tests run as root and the account exists: a second account without making
// one.
std::optional<OtherAccount> NobodyWhenRoot();

// Forks; the child becomes the account when given, runs body and exits with its result (99 when
// it could not become the account, 97 when body threw). Returns the child's pid.
pid_t ForkChild(const std::function<int()>& body, std::optional<OtherAccount> as = std::nullopt);

// The child's exit code, or 128 + the signal that ended it.
int WaitChild(pid_t pid);

// ForkChild and WaitChild: the exit code of body run in a child.
int RunInChild(const std::function<int()>& body, std::optional<OtherAccount> as = std::nullopt);

// A forked child that runs beside the test until the test waits for it, for tests that need both
// ends running at once. It is waited for when it goes at the latest.
class ChildProcess {
public:
    using Bytes = std::vector<uint8_t>;

    // The child exits with body's result, as with ForkChild.
    explicit ChildProcess(const std::function<int()>& body,
                          std::optional<OtherAccount> as = std::nullopt);
    // The child sends body's bytes back through a pipe, for Finish.
    explicit ChildProcess(const std::function<Bytes()>& body,
                          std::optional<OtherAccount> as = std::nullopt);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The exit code, or 128 + the signal that ended it; -1 when the fork failed. Later calls give
    // the same code.
    int Wait();
    // Wait, for at most `limit`: nullopt when the child still ran then, and it is killed, so that a
    // child stuck for ever fails a test instead of holding it up.
    std::optional<int> WaitOrKill(std::chrono::milliseconds limit);
    // The bytes the child sent, once it has ended; throws std::runtime_error unless it exited with
    // 0.
    Bytes Finish();

private:
    pid_t pid_ = -1;
    tarvos::platform::UniqueFd output_;
    std::optional<int> code_;
};

// The bytes body made in a child: ChildProcess(body, as).Finish().
inline ChildProcess::Bytes BytesFromChild(const std::function<ChildProcess::Bytes()>& body,
                                          std::optional<OtherAccount> as = std::nullopt) {
    return ChildProcess(body, std::move(as)).Finish();
}

// One byte at a time between a test and its child.
class SignalPipe {
public:
    SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    void Send(char c = '!') const;
    // The byte sent, or '\0' when none came within a minute (so that a child that failed fails the
    // test instead of hanging it).
    char Receive() const;

private:
    tarvos::platform::UniqueFd read_;
    tarvos::platform::UniqueFd write_;
};

// Holds children back until the test opens it, so that they start their work together.
class StartGate {
public:
    StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    // In a child: blocks until Open.
    void Wait();
    // In the test.
    void Open();

private:
    tarvos::platform::UniqueFd read_;
    tarvos::platform::UniqueFd write_;
};

}  // namespace tarvos::testing
