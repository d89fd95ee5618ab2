#pragma once
// The ticket service's work between start and stop: the drive-request service always; with the
// fingerprint features (the sensor configuration file exists at start) also the ticket store, the
// main command channel and the sensor monitor. The control handler's events land here.

#include <filesystem>
#include <memory>
#include <mutex>

#include "drive_requests.h"
#include "ticket_store.h"

namespace tarvos::ticketsvc {

class SensorMonitor;
class CommandChannels;

class TicketService {
public:
    // libraryFolder: where "VDiskUtil.dll", "HostEnv.dll" and "winbio.dll" are loaded from.
    TicketService(bool fingerprintFeatures, std::filesystem::path libraryFolder);
    ~TicketService();
    TicketService(const TicketService&) = delete;
    TicketService& operator=(const TicketService&) = delete;

    // Start-up work: the stores and objects, the drive-request service, the sensor threads and
    // the main channel.
    void Start();
    // Shut-down work, in the reverse order; the sensor threads end before their objects go.
    void Stop();

    bool FingerprintFeatures() const { return fingerprintFeatures_; }

    void OnDeviceEvent(uint32_t eventType);
    void OnPowerEvent(uint32_t eventType);
    void OnSessionChange(uint32_t eventType, uint32_t sessionId);

    // For tests: the parts while the service runs (null otherwise, or without the features).
    SensorMonitor* Sensors() { return sensors_.get(); }
    CommandChannels* Channels() { return channels_.get(); }

private:
    void CloseSecureDrive();
    // Makes the active console session the sensor connections' active session.
    void SelectSession(uint32_t sessionId);

    std::mutex lifecycle_;

    bool fingerprintFeatures_;
    std::filesystem::path libraryFolder_;
    std::unique_ptr<TicketStore> tickets_;
    std::unique_ptr<SensorMonitor> sensors_;
    std::unique_ptr<CommandChannels> channels_;
    std::unique_ptr<DriveRequestService> drives_;
};

}  // namespace tarvos::ticketsvc
