#pragma once
// The fingerprint sensor and the processes that want it.
//
// Each process that uses the sensor announces a connection (a notification queue, a priority and a
// kind). Per session a controller keeps the active connection (the highest priority; the latest
// among equals) and a fallback (the latest of priority 0). The active connection of the console's
// session is the monitor's: it hears whether a sensor is present, when one arrives or is removed,
// and when it stops being the active one. The monitor learns about sensors from the biometric
// framework and from device arrival and removal events, with a search thread that polls while no
// sensor is known and a device-event thread that works through the queued events.
//
// Lock order: the channel pool's lock, the controller pool's lock, a controller's lock, the
// connection lock; the connection lock is never held while taking a controller's lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/identity_info.h"
#include "channel/message_transport.h"
#include "drive_interface.h"
#include "platform/kernel_objects.h"
#include "platform/module.h"

namespace tarvos::ticketsvc {

struct ConnectionRecord {
    std::shared_ptr<channel::CMessageTransport> transport;
    uint32_t priority = 0;
    uint32_t kind = 0;
    channel::IdentityInfo identity;
    uint32_t sessionId = 0;
    uint32_t processId = 0;
};

// 1 for kind 1; 2 for kinds 2, 3 and 4; 0 for every other kind.
uint32_t KindClass(uint32_t kind);

// The fingerprint units the biometric framework ("winbio.dll") knows.
class BiometricFramework {
public:
    struct Unit {
        uint32_t unitId = 0;
        std::u16string instanceId;
    };
    explicit BiometricFramework(const std::filesystem::path& libraryFolder);
    bool Available() const { return enumerate_ != nullptr && free_ != nullptr; }
    // The fingerprint units; false when the framework is missing or fails.
    bool Enumerate(std::vector<Unit>& units) const;

private:
    platform::Module library_;
    void* enumerate_ = nullptr;
    void* free_ = nullptr;
};

class SensorMonitor {
public:
    explicit SensorMonitor(const std::filesystem::path& libraryFolder);
    // Ends the threads before anything they use goes.
    ~SensorMonitor();
    SensorMonitor(const SensorMonitor&) = delete;
    SensorMonitor& operator=(const SensorMonitor&) = delete;

    void StartThreads();
    void StopThreads();

    // Offers a connection to the controller of its session.
    void Offer(uint32_t sessionId, const ConnectionRecord& record);
    // Withdraws a notification queue from the controller of the session.
    void Withdraw(uint32_t sessionId, const std::shared_ptr<channel::CMessageTransport>& transport);
    // Makes the session's controller the current one (the console's session).
    void SelectSession(uint32_t sessionId);
    // 1 arrival, 0 removal; a full queue or a repeat of the last queued event is dropped.
    void QueueDeviceEvent(uint32_t event);

    // Whether a sensor is known, enumerating the units first when refresh is asked.
    bool IsSensorExist(bool refresh);

    // For tests and diagnostics: the session of the current controller and the monitor's active
    // transport's key.
    uint32_t CurrentSession() const;
    std::optional<channel::MonitorKey> ActiveConnection() const;

private:
    struct Controller {
        explicit Controller(uint32_t session) : sessionId(session) {}
        uint32_t sessionId;
        std::mutex lock;
        ConnectionRecord active;
        ConnectionRecord fallback;
    };

    std::shared_ptr<Controller> ControllerOf(uint32_t sessionId);
    bool IsCurrent(const Controller& controller) const;
    // Switches the monitor to a record; the caller holds the controller's lock.
    void SwitchTo(const ConnectionRecord& record);
    bool EnumBiometricUnits();
    bool SensorKnown() const;
    void Send(const std::shared_ptr<channel::CMessageTransport>& transport, uint32_t type,
              int32_t value);
    void SendToActive(uint32_t type, int32_t value);
    void SearchLoop();
    void DeviceEventLoop();
    // Waits for the quit event up to ms; true when it came.
    bool QuitWithin(uint32_t ms);
    void HandleArrival(uint32_t budgetMs);

    BiometricFramework biometrics_;

    mutable std::mutex controllersLock_;
    std::map<uint32_t, std::shared_ptr<Controller>> controllers_;
    std::shared_ptr<Controller> current_;
    // The current controller, readable under a controller's lock without the pool's lock.
    std::atomic<const Controller*> currentRaw_ = nullptr;

    mutable std::mutex sensorLock_;
    uint32_t unitId_ = 0;
    std::u16string instanceId_;  // empty: no sensor known

    mutable std::mutex connectionLock_;
    ConnectionRecord active_;

    std::mutex renotifyLock_;
    bool renotify_ = false;

    std::mutex queueLock_;
    std::vector<uint32_t> queue_;

    platform::Event queueEvent_;
    platform::Event searchEvent_;
    platform::Event quitEvent_;
    platform::Semaphore polls_;
    std::mutex drainLock_;

    std::atomic<bool> threadsRunning_ = false;
    std::thread searchThread_;
    std::thread deviceThread_;
};

}  // namespace tarvos::ticketsvc
