/*
 * Tries systemd first and falls back to the service control manager, then adjusts the registered
 * start type, recording each outcome as one text line. Systemctl picks the program from the
 * machine setting or from two standard paths, and EnableThroughSystemd runs it.
 * StartThroughManager starts the service only when it is stopped or stopping, and
 * StartAutomatically switches a demand start to automatic. EnsureTicketService chains these steps
 * and turns an escaping standard exception into a final line.
 */
#include "ticket_service.h"

#include <filesystem>
#include <optional>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_control.h"
#include "platform/win_error.h"

namespace tarvos::setupwizard {
namespace {

namespace fs = std::filesystem;
namespace registry = platform::registry;

constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services\\";

// The systemctl of a machine systemd runs, else nothing.
std::optional<fs::path> Systemctl() {
    if (const auto setting = platform::MachineSetting("systemctl")) {
        // An empty setting is treated like "none", meaning no systemd, rather than as an empty
        // program path.
        if (*setting == "none" || setting->empty()) return std::nullopt;
        return fs::path(*setting);
    }
    std::error_code error;
    // The error_code overloads stop a permission or I/O failure from throwing; such a failure
    // counts as no systemd.
    if (!fs::is_directory("/run/systemd/system", error)) return std::nullopt;
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (fs::exists(candidate, error)) return fs::path(candidate);
    }
    return std::nullopt;
}

// "systemctl enable --now" of the unit; false when systemd does not know it or refuses.
bool EnableThroughSystemd(const fs::path& systemctl, std::vector<std::string>& steps) {
    try {
        const int code = platform::WaitForProcess(
            platform::StartProcess(systemctl, {"enable", "--now", kTicketServiceUnit}));
        steps.push_back("systemctl enable --now " + std::string(kTicketServiceUnit) +
                        ": exit code " + std::to_string(code));
        // Only exit code 0 counts as success; any other code sends the caller on to the service
        // manager.
        return code == 0;
    } catch (const platform::SystemError& error) {
        steps.push_back(std::string("systemctl could not run: ") + error.what());
        return false;
    }
}

void StartThroughManager(std::vector<std::string>& steps) {
    const platform::ServiceHandle manager =
        platform::OpenServiceManager(platform::kScManagerConnect);
    if (!manager) {
        steps.push_back("service manager: error " + std::to_string(platform::LastError()));
        return;
    }
    const platform::ServiceHandle service = platform::OpenService(
        manager, kTicketServiceName, platform::kServiceStart | platform::kServiceQueryStatus);
    if (!service) {
        steps.push_back("ticket service not opened: error " +
                        std::to_string(platform::LastError()));
        return;
    }
    platform::ServiceStatus status;
    if (!platform::QueryServiceStatus(service, &status)) {
        steps.push_back("ticket service status: error " + std::to_string(platform::LastError()));
        return;
    }
    // Any other state is reported as already running, and no start is attempted.
    if (status.currentState != platform::kServiceStopped &&
        status.currentState != platform::kServiceStopPending) {
        steps.push_back("ticket service already running");
        return;
    }
    if (platform::StartService(service)) {
        steps.push_back("ticket service started");
    } else {
        steps.push_back("ticket service not started: error " +
                        std::to_string(platform::LastError()));
    }
}

void StartAutomatically(std::vector<std::string>& steps) {
    registry::Key key;
    const std::u16string path = std::u16string(kServicesKey) + kTicketServiceName;
    uint32_t result = registry::Key::Open(registry::Root::kLocalMachine, path,
                                          registry::kQueryValue | registry::kSetValue, key);
    if (result != 0) {
        steps.push_back("start type not changed: error " + std::to_string(result));
        return;
    }
    // Only a demand start is changed; any other start type is left as it is, and no step is
    // recorded.
    if (key.GetDword(u"Start") != platform::kServiceDemandStart) return;
    result = key.SetDword(u"Start", platform::kServiceAutoStart);
    steps.push_back(result == 0 ? "ticket service set to start automatically"
                                : "start type not changed: error " + std::to_string(result));
}

}  // namespace

std::vector<std::string> EnsureTicketService() {
    std::vector<std::string> steps;
    try {
        const std::optional<fs::path> systemctl = Systemctl();
        // The manager path runs when no systemctl is found or when systemctl fails, so a failed
        // systemd attempt records its own line followed by the manager's lines.
        if (!systemctl || !EnableThroughSystemd(*systemctl, steps)) StartThroughManager(steps);
        // This runs even after systemd succeeded, so on a systemd machine the registered start
        // type can also become automatic.
        StartAutomatically(steps);
    } catch (const std::exception& error) {
        steps.push_back(std::string("ticket service: ") + error.what());
    }
    return steps;
}

}  // namespace tarvos::setupwizard
