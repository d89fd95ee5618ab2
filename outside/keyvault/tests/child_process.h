#pragma once
// Running a piece of a test in another process, optionally as another account: what a second
// process or a second user of the machine sees.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarvos::kvtest {

struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
};

using ChildBody = std::function<std::vector<uint8_t>()>;

// A forked child running body; its result travels back through a pipe. The child never returns
// into the test framework.
class ChildProcess {
public:
    explicit ChildProcess(const ChildBody& body, std::optional<Identity> as = std::nullopt);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ~ChildProcess();

    // Waits for the child; throws std::runtime_error unless it returned normally.
    std::vector<uint8_t> Finish();

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

inline std::vector<uint8_t> RunInChild(const ChildBody& body,
                                       std::optional<Identity> as = std::nullopt) {
    return ChildProcess(body, as).Finish();
}

// Holds children back until the test opens it, so that they start their work together.
class StartGate {
public:
    StartGate();
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    ~StartGate();
    // In a child: blocks until Open.
    void Wait();
    // In the test.
    void Open();

private:
    int read_ = -1;
    int write_ = -1;
};

}  // namespace tarvos::kvtest
