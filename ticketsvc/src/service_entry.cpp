// The service entry: the dispatcher, the service main with its start-up and shut-down order, the
// status reports and the extended control handler.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "drive_interface.h"
#include "platform/accounts.h"
#include "platform/kernel_objects.h"
#include "platform/service_control.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "sensor_config/sensor_config_path.h"
#include "service_program.h"
#include "ticket_service.h"

namespace tarvos::ticketsvc {
namespace {

namespace p = platform;

constexpr uint32_t kAcceptedWhileRunning =
    p::kServiceAcceptStop | p::kServiceAcceptPowerEvent | p::kServiceAcceptSessionChange;

// What the service main and the control handler share. The flags are plain words written by one
// thread and read by others.
struct ServiceHost {
    explicit ServiceHost(p::Event stop) : stopEvent(std::move(stop)) {}

    p::Event stopEvent;
    std::atomic<bool> running{false};
    std::atomic<uint32_t> checkpoint{1};
    p::ServiceStatusHandle statusHandle;
    std::unique_ptr<TicketService> work;
};

void Report(ServiceHost& host, uint32_t state) {
    p::ServiceStatus status;
    status.serviceType = p::kServiceWin32;
    status.currentState = state;
    status.controlsAccepted =
        state == p::kServiceStartPending ? uint32_t(p::kServiceAcceptStop) : kAcceptedWhileRunning;
    const bool counted = state == p::kServiceStopPending;
    status.checkPoint = counted ? host.checkpoint.fetch_add(1) : 0;
    if (!p::SetServiceStatus(host.statusHandle, status) && state == p::kServiceStartPending) {
        std::printf("SetServiceStatus Fail\n");
    }
}

uint32_t ControlHandler(uint32_t control, uint32_t eventType, void* eventData, void* context) {
    auto& host = *static_cast<ServiceHost*>(context);
    switch (control) {
        case p::kServiceControlStop:
            Report(host, p::kServiceStopPending);
            Report(host, p::kServiceStopped);
            host.running = false;
            host.stopEvent.Set();
            break;
        case p::kServiceControlDeviceEvent:
            if (host.work) host.work->OnDeviceEvent(eventType);
            break;
        case p::kServiceControlPowerEvent:
            if (host.work) host.work->OnPowerEvent(eventType);
            break;
        case p::kServiceControlSessionChange: {
            uint32_t sessionId = 0;
            if (eventData != nullptr) {
                sessionId = static_cast<const p::SessionNotification*>(eventData)->sessionId;
            }
            if (host.work) host.work->OnSessionChange(eventType, sessionId);
            break;
        }
        default:
            break;
    }
    return 0;
}

// The running flag is set before the handler can take a stop (see ServiceMain): a stop that
// arrives during the start-up work clears it, and the wait below then ends at once. Setting it
// only here would undo such a stop while its event stays set, and the loop would spin for ever.
void WaitForStop(ServiceHost& host) {
    for (;;) {
        p::WaitOne(host.stopEvent, p::kInfinite);
        if (host.running) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (!host.running) break;
    }
}

void ServiceMain(ServiceHost& host) {
    const bool fingerprint = SensorConfigFileExists();
    // The work object exists before the handler, so that the handler never sees it made; its
    // handlers do nothing until Start().
    host.work = std::make_unique<TicketService>(fingerprint, ProductFolder());
    host.running = true;
    host.statusHandle = p::RegisterServiceCtrlHandlerEx(kServiceName, &ControlHandler, &host);
    if (!host.statusHandle) return;
    std::optional<p::DeviceNotificationHandle> devices;
    if (fingerprint) {
        devices.emplace(p::RegisterDeviceNotification(
            host.statusHandle,
            p::kDeviceNotifyServiceHandle | p::kDeviceNotifyAllInterfaceClasses));
    }
    Report(host, p::kServiceStartPending);
    Report(host, p::kServiceRunning);
    host.work->Start();
    WaitForStop(host);
    Report(host, p::kServiceStopped);
    host.work->Stop();
}

}  // namespace

int RunServiceDispatcher() {
    std::optional<ServiceHost> host;
    try {
        host.emplace(p::Event::Create(u"", p::EventReset::kManual, false));
    } catch (const p::SystemError&) {
        return -1;
    }
    const std::vector<p::ServiceTableEntry> table = {
        {kServiceName, [&](const std::vector<std::u16string>&) { ServiceMain(*host); }}};
    if (!p::StartServiceCtrlDispatcher(table)) std::printf("StartServiceCtrlDispatcher Fail");
    std::printf("_tmain\t else End");
    std::fflush(stdout);
    return 0;
}

}  // namespace tarvos::ticketsvc
