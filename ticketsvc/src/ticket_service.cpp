/*
 * Runs the service's parts between Start and Stop, and routes the control handler's events to
 * them. When the fingerprint features are on, Start builds the ticket store, the sensor monitor
 * and the command channels built over both. It then builds the drive-request service in every
 * case, and only after that starts the sensor threads and the main channel. Stop undoes this, and
 * Start, Stop and the event handlers all hold the lifecycle_ lock, so an event never meets parts
 * that are half built or half destroyed.
 */
#include "ticket_service.h"

#include "command_channels.h"
#include "platform/accounts.h"
#include "platform/devices.h"
#include "platform/service_control.h"
#include "platform/win_error.h"
#include "sensor_config/sensor_config_path.h"
#include "sensor_config/sensor_model_detection.h"
#include "sensor_monitor.h"

namespace tarvos::ticketsvc {

namespace p = platform;

TicketService::TicketService(bool fingerprintFeatures, std::filesystem::path libraryFolder)
    : fingerprintFeatures_(fingerprintFeatures), libraryFolder_(std::move(libraryFolder)) {}

// Stop checks each pointer before use, so it does nothing on a service that was never started or
// is already stopped.
TicketService::~TicketService() {
    Stop();
}

void TicketService::Start() {
    const std::lock_guard lock(lifecycle_);
    if (fingerprintFeatures_) {
        tickets_ = std::make_unique<TicketStore>();
        sensors_ = std::make_unique<SensorMonitor>(libraryFolder_);
        channels_ = std::make_unique<CommandChannels>(*tickets_, *sensors_);
        // The session is selected and the sensor detection runs before StartThreads, so the
        // threads start with both in place.
        sensors_->SelectSession(p::ActiveConsoleSessionId());
        SensorDetectionHooks hooks;
        hooks.presentUsbInstanceIds = [] { return p::PresentUsbDeviceInstanceIds(); };
        DetectSensorModel(SensorConfigFilePath(), hooks);
    }
    drives_ = std::make_unique<DriveRequestService>(libraryFolder_);
    if (fingerprintFeatures_) {
        sensors_->StartThreads();
        // Only a SystemError from the main channel is swallowed; any other exception leaves Start.
        try {
            channels_->StartMainChannel();
        } catch (const p::SystemError&) {
            // Without the main channel clients find the service unreachable; the rest runs.
        }
    }
}

void TicketService::Stop() {
    const std::lock_guard lock(lifecycle_);
    if (channels_) channels_->StopMainChannel();
    drives_.reset();
    // The sensor threads end first; then no channel serves any more before the stores go.
    if (sensors_) sensors_->StopThreads();
    // The channels were built from the store and the monitor, so they are reset before either of
    // them.
    channels_.reset();
    tickets_.reset();
    sensors_.reset();
}

// Called only from the event handlers, which already hold lifecycle_; std::mutex is not recursive,
// so locking it here would deadlock.
void TicketService::CloseSecureDrive() {
    if (drives_) drives_->CloseSecureDrive();
}

// Same as CloseSecureDrive: its only caller, OnSessionChange, holds lifecycle_.
void TicketService::SelectSession(uint32_t sessionId) {
    if (fingerprintFeatures_ && sensors_) sensors_->SelectSession(sessionId);
}

void TicketService::OnDeviceEvent(uint32_t eventType) {
    const std::lock_guard lock(lifecycle_);
    // Arrival queues 1 and complete removal queues 0; other device events are dropped, and so is
    // every event when the features are off.
    if (!fingerprintFeatures_ || !sensors_) return;
    if (eventType == p::kDbtDeviceArrival) sensors_->QueueDeviceEvent(1);
    if (eventType == p::kDbtDeviceRemoveComplete) sensors_->QueueDeviceEvent(0);
}

void TicketService::OnPowerEvent(uint32_t eventType) {
    const std::lock_guard lock(lifecycle_);
    switch (eventType) {
        // Suspend and each kind of resume close the secure drive; other power events are ignored.
        case p::kPbtApmSuspend:
        case p::kPbtApmResumeCritical:
        case p::kPbtApmResumeSuspend:
        case p::kPbtApmResumeAutomatic:
            CloseSecureDrive();
            break;
        default:
            break;
    }
}

void TicketService::OnSessionChange(uint32_t eventType, uint32_t sessionId) {
    const std::lock_guard lock(lifecycle_);
    switch (eventType) {
        case p::kWtsConsoleConnect:
        // Console connect and logon close the drive and select the session named by the event;
        // remote connect only closes the drive.
        case p::kWtsSessionLogon:
            CloseSecureDrive();
            SelectSession(sessionId);
            break;
        case p::kWtsRemoteConnect:
            CloseSecureDrive();
            break;
        case p::kWtsSessionUnlock:
            CloseSecureDrive();
            // An unlock selects the active console session, not the event's sessionId.
            SelectSession(p::ActiveConsoleSessionId());
            break;
        default:
            break;
    }
}

}  // namespace tarvos::ticketsvc
