#pragma once
// Helpers of the service and device tests: installing the test service, reading the controls it
// recorded, and running the command-line tools.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "testing/program_run.h"

namespace tarvos::platform_tests {

namespace p = tarvos::platform;

// Registers the test service program under name (demand start, LocalSystem).
inline p::ServiceHandle InstallTestService(const std::u16string& name,
                                           uint32_t startType = p::kServiceDemandStart,
                                           const std::string& program = TARVOS_TEST_SERVICE) {
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerAllAccess);
    return p::CreateService(manager, name, name, p::kServiceAllAccess, p::kServiceWin32OwnProcess,
                            startType, p::kServiceErrorNormal, p::Utf8ToWide(program), u"PNP_TDI",
                            u"LocalSystem");
}

inline p::ServiceHandle OpenTestService(const std::u16string& name,
                                        uint32_t access = p::kServiceAllAccess) {
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerConnect);
    return p::OpenService(manager, name, access);
}

// The lines the test service recorded so far.
inline std::vector<std::string> RecordedEvents(const std::filesystem::path& root,
                                               const std::u16string& name) {
    std::ifstream in(root / ("events-" + p::WideToUtf8(name)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Waits (generously: this is no measure of speed) until the condition holds.
template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline bool WaitForState(const p::ServiceHandle& service, uint32_t state) {
    return WaitFor([&] {
        p::ServiceStatus status;
        return p::QueryServiceStatus(service, &status) && status.currentState == state;
    });
}

// Stops the service if it runs and waits until it has stopped.
inline void StopAndWait(const p::ServiceHandle& service) {
    p::ServiceStatus status;
    p::ControlService(service, p::kServiceControlStop, &status);
    WaitForState(service, p::kServiceStopped);
}

}  // namespace tarvos::platform_tests
