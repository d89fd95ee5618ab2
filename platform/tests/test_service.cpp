// A service for the tests of the service control manager. It writes every control it gets as a
// line to "<machine root>/events-<service name>", e.g. "14 7 session=3" or "11 32768 id=USB\X".
//
// Arguments given to StartService:
//   accept=N     the controls it accepts once running (default 0xC1: stop, power, session)
//   no-devices   does not register for device notifications
//   no-handler   returns from its service main at once, without registering a handler
// Run from a console, it prints the dispatcher's error and exits with 3.

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/service_control.h"
#include "platform/text.h"

namespace {

namespace p = tarvos::platform;

struct TestService {
    std::u16string name;
    p::ServiceStatusHandle status;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stop = false;
    uint32_t checkpoint = 1;
};

TestService service;

void Record(const std::string& line) {
    std::ofstream(p::MachineRoot() / ("events-" + p::WideToUtf8(service.name)), std::ios::app)
        << line << "\n";
}

void Report(uint32_t state, uint32_t accepted, uint32_t checkpoint) {
    p::ServiceStatus status;
    status.serviceType = p::kServiceWin32;
    status.currentState = state;
    status.controlsAccepted = accepted;
    status.checkPoint = checkpoint;
    p::SetServiceStatus(service.status, status);
}

uint32_t Handler(uint32_t control, uint32_t eventType, void* eventData, void*) {
    std::string line = std::to_string(control) + " " + std::to_string(eventType);
    if (control == p::kServiceControlSessionChange && eventData != nullptr) {
        line += " session=" +
                std::to_string(static_cast<p::SessionNotification*>(eventData)->sessionId);
    }
    if (control == p::kServiceControlDeviceEvent && eventData != nullptr) {
        line += " id=" + p::WideToUtf8(static_cast<p::DeviceNotification*>(eventData)->instanceId);
    }
    Record(line);
    if (control == p::kServiceControlStop) {
        Report(p::kServiceStopPending, 0, 7);
        Report(p::kServiceStopped, 0, 0);
        std::lock_guard lock(service.mutex);
        service.stop = true;
        service.stopped.notify_all();
    }
    return 0;
}

void ServiceMain(const std::vector<std::u16string>& arguments) {
    service.name = arguments.at(0);
    uint32_t accepted = 0xC1;
    bool devices = true;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string argument = p::WideToUtf8(arguments[i]);
        if (argument.starts_with("accept="))
            accepted = uint32_t(std::stoul(argument.substr(7), nullptr, 0));
        if (argument == "no-devices") devices = false;
        if (argument == "no-handler") return;
    }
    service.status = p::RegisterServiceCtrlHandlerEx(service.name, Handler, nullptr);
    if (!service.status) return;
    p::DeviceNotificationHandle notifications;
    if (devices) {
        notifications = p::RegisterDeviceNotification(
            service.status, p::kDeviceNotifyServiceHandle | p::kDeviceNotifyAllInterfaceClasses);
    }
    Report(p::kServiceStartPending, p::kServiceAcceptStop, 0);
    Report(p::kServiceRunning, accepted, 0);
    Record("running");
    std::unique_lock lock(service.mutex);
    service.stopped.wait(lock, [] { return service.stop; });
}

}  // namespace

int main() {
    if (!p::StartServiceCtrlDispatcher({{u"Test Service", ServiceMain}})) {
        std::printf("StartServiceCtrlDispatcher failed (%d)\n", int(p::LastError()));
        return 3;
    }
    return 0;
}
