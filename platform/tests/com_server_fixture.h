#pragma once
// A fresh machine root with the test server registered for the calling account, and helpers to
// call its Adder class.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "com_test_classes.h"
#include "platform/com/activation.h"
#include "platform/com/initialize.h"
#include "platform/com/registration.h"
#include "platform/win_path.h"
#include "testing/scoped_environment.h"
#include "testing/temp_machine_root.h"

namespace tarvos::platform_tests::com_test {

// Waits (generously: this is no measure of speed) until the condition holds.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool ProcessAlive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// The end of a process that need not be this one's child: a pidfd taken while it runs becomes
// readable when it ends.
class ProcessEnd {
public:
    explicit ProcessEnd(pid_t pid) : fd_(int(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~ProcessEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessEnd(const ProcessEnd&) = delete;
    ProcessEnd& operator=(const ProcessEnd&) = delete;

    // Whether it ended within the limit.
    bool Wait(std::chrono::milliseconds limit) const {
        if (fd_ < 0) return false;
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, int(limit.count())) == 1;
    }

private:
    int fd_;
};

class ComServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(com::Succeeded(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED)));
        ASSERT_EQ(
            com::RegisterServer(TestRegistration(platform::ToWindowsPath(TARVOS_COM_TEST_SERVER)),
                                com::RegistrationScope::kCurrentUser),
            com::S_OK);
    }
    void TearDown() override {
        // Servers left lingering would outlive the machine root.
        for (const pid_t pid : servers_)
            ::kill(pid, SIGKILL);
        com::CoUninitialize();
    }

    com::RemoteObject Create(const com::Guid& iid = kIidAdder) {
        com::RemoteObject object;
        EXPECT_EQ(com::CoCreateInstance(kClsidAdder, com::CLSCTX_LOCAL_SERVER, iid, object),
                  com::S_OK);
        return object;
    }

    // The server's pid and the thread a call runs on.
    std::pair<pid_t, pid_t> Where(const com::RemoteObject& object) {
        std::vector<com::Value> out;
        EXPECT_EQ(object.Invoke(kWhere, {}, out), com::S_OK);
        if (out.size() != 2) return {0, 0};
        const auto pid = pid_t(out[1].AsUInt32());
        {
            // Tests ask from several threads at once.
            const std::lock_guard hold(serversLock_);
            servers_.insert(pid);
        }
        return {pid, pid_t(out[0].AsUInt32())};
    }

    uint32_t LiveObjects(const com::RemoteObject& object) {
        std::vector<com::Value> out;
        EXPECT_EQ(object.Invoke(kLiveObjects, {}, out), com::S_OK);
        return out.size() == 1 ? out[0].AsUInt32() : 0;
    }

    std::filesystem::path SocketFolder() const {
        return machine_.root() / "com" / std::to_string(::geteuid());
    }

    tarvos::testing::TempMachineRoot machine_;
    std::mutex serversLock_;
    std::set<pid_t> servers_;
};

}  // namespace tarvos::platform_tests::com_test
