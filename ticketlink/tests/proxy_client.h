#pragma once
// Loading TicketLink.dll in a test's client process, and running such processes beside a ticket
// service that runs in a process of its own.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/accounts.h"
#include "testing/child_program.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"
#include "ticketlink/ticketlink.h"

namespace ticketlink_tests {

namespace fs = std::filesystem;

inline const fs::path kProduct = PRODUCT_DIR;
inline const fs::path kTestHost = TEST_HOST;

// The library's exports, resolved in a process that loaded it.
struct Proxy {
    void* module = nullptr;
    decltype(&PRX_ApplyTicketToSelf) applyToSelf = nullptr;
    decltype(&PRX_ApplyTicketToProcess) applyToProcess = nullptr;
    decltype(&PRX_ApplyTicketToSession) applyToSession = nullptr;
    decltype(&PRX_ApplyTicketToAccount) applyToAccount = nullptr;
    decltype(&PRX_ApplyTicketToModule) applyToModule = nullptr;
    decltype(&PRX_GetTicket) getTicket = nullptr;
    decltype(&PRX_ReleaseTicket) release = nullptr;
    decltype(&PRX_SetTicketInfo) setInfo = nullptr;
    decltype(&PRX_GetTicketInfo) getInfo = nullptr;
    decltype(&PRX_PnpRegisterMonitor) registerMonitor = nullptr;
    decltype(&PRX_PnpUnregisterMonitor) unregisterMonitor = nullptr;
    decltype(&PRX_PnpConnect) connect = nullptr;
    decltype(&PRX_PnpDisconnect) disconnect = nullptr;
    decltype(&PRX_DoCommandOperation) doOperation = nullptr;

    static Proxy Load() {
        Proxy proxy;
        proxy.module = ::dlopen((kProduct / "TicketLink.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (proxy.module == nullptr) return proxy;
        const auto entry = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                ::dlsym(proxy.module, name));
        };
        entry(proxy.applyToSelf, "PRX_ApplyTicketToSelf");
        entry(proxy.applyToProcess, "PRX_ApplyTicketToProcess");
        entry(proxy.applyToSession, "PRX_ApplyTicketToSession");
        entry(proxy.applyToAccount, "PRX_ApplyTicketToAccount");
        entry(proxy.applyToModule, "PRX_ApplyTicketToModule");
        entry(proxy.getTicket, "PRX_GetTicket");
        entry(proxy.release, "PRX_ReleaseTicket");
        entry(proxy.setInfo, "PRX_SetTicketInfo");
        entry(proxy.getInfo, "PRX_GetTicketInfo");
        entry(proxy.registerMonitor, "PRX_PnpRegisterMonitor");
        entry(proxy.unregisterMonitor, "PRX_PnpUnregisterMonitor");
        entry(proxy.connect, "PRX_PnpConnect");
        entry(proxy.disconnect, "PRX_PnpDisconnect");
        entry(proxy.doOperation, "PRX_DoCommandOperation");
        return proxy;
    }
};

inline uint32_t Low(uint64_t handle) {
    return uint32_t(handle);
}
inline uint32_t High(uint64_t handle) {
    return uint32_t(handle >> 32);
}

// Runs body in a forked process that loads the library; the body's result is the exit code
// (0 = all well, any other number names the check that failed).
inline int InClient(const std::function<int(Proxy&)>& body) {
    const auto reported = tarvos::testing::RunInChild([&] {
        Proxy proxy = Proxy::Load();
        if (proxy.module == nullptr) return std::vector<int64_t>{90};
        return std::vector<int64_t>{body(proxy)};
    });
    return reported && reported->size() == 1 ? int((*reported)[0]) : -1;
}

// Forks a child that runs body and exits with its result.
inline pid_t Fork(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

inline int Wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A running ticket service with its fingerprint features, in a machine root of the test's, whose
// console session is the test's own.
class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tarvos::testing::WriteFileBytes(root_.root() / "console-session",
                                        std::to_string(tarvos::platform::CurrentSessionId()));
        StartService();
    }
    // The service ends cleanly (a sanitizer's report would end it otherwise).
    void TearDown() override {
        if (service_) StopService();
    }
    void StopService() {
        service_->WriteLine("stop");
        EXPECT_EQ(service_->Finish(), 0) << "the ticket service did not end cleanly";
        service_.reset();
    }
    void StartService() {
        service_.emplace(kTestHost, std::vector<std::string>{kProduct.string()}, root_.root());
        ASSERT_TRUE(service_->WaitForLine("ready"));
    }
    // Hands a control to the service and waits until it was handled.
    bool Control(const std::string& line) {
        service_->WriteLine(line);
        return service_->WaitForLine("done");
    }

    tarvos::testing::TempMachineRoot root_;
    std::optional<tarvos::testing::ChildProgram> service_;
};

}  // namespace ticketlink_tests
