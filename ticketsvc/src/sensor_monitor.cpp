/*
 * Tracks whether a fingerprint sensor is present and tells the active connection of the current
 * session about it. Offer, Withdraw and SelectSession update per-session controllers and call
 * SwitchTo. SwitchTo replaces the monitor's active record under the connection lock and sends the
 * deactivation and status messages. Two threads started by StartThreads share the sensor state:
 * the search thread polls the biometric framework while searchEvent_ is set and no sensor is
 * known, and the device-event thread works through queued arrival and removal events. Before
 * reporting a removal, the device thread takes every slot of the polls_ semaphore, which waits out
 * any poll still holding one.
 */
#include "sensor_monitor.h"

#include <algorithm>

#include "channel/command_codes.h"
#include "platform/biometric_units.h"
#include "platform/text.h"

namespace tarvos::ticketsvc {
namespace {

namespace p = platform;

// QueueDeviceEvent drops any event that arrives while this many are already pending.
constexpr size_t kDeviceQueueCapacity = 128;
// Slots of polls_: the search thread holds one for each poll, and the device thread takes all of
// them to wait until no poll runs.
constexpr uint32_t kPollSlots = 3;
// With 6000 and a step of 2000, HandleArrival checks at elapsed 0, 2000, 4000 and 6000, which is
// four checks, each followed by a wait of one step.
constexpr uint32_t kArrivalBudgetMs = 6000;
constexpr uint32_t kArrivalStepMs = 2000;
// Pause after a search poll that found no sensor; a quit ends the pause early.
constexpr uint32_t kSearchPollMs = 100;
// A client that holds its queue's mutex for this long is not waited for: its message is dropped
// rather than holding up the sensor threads or the channel of another process.
constexpr uint32_t kQueueWaitMs = 2000;

}  // namespace

// SwitchTo compares classes, so moving from kind 3 to kind 4 keeps class 2 and raises no renotify,
// while moving from kind 1 to kind 2 does.
uint32_t KindClass(uint32_t kind) {
    if (kind == 1) return 1;
    if (kind >= 2 && kind <= 4) return 2;
    return 0;
}

// When loading fails, or an entry point is absent, both pointers stay null and Available() is
// false.
BiometricFramework::BiometricFramework(const std::filesystem::path& libraryFolder)
    : library_(p::Module::Load(libraryFolder / "winbio.dll")) {
    if (!library_) return;
    enumerate_ = library_.Entry("WinBioEnumBiometricUnits");
    free_ = library_.Entry("WinBioFree");
}

// Copies each unit's id and instance id into owned values, then frees the framework's array
// through its own free entry.
bool BiometricFramework::Enumerate(std::vector<Unit>& units) const {
    units.clear();
    if (!Available()) return false;
    const auto enumerate = reinterpret_cast<WinBioEnumBiometricUnitsFunction>(enumerate_);
    const auto release = reinterpret_cast<WinBioFreeFunction>(free_);
    BiometricUnitSchema* array = nullptr;
    size_t count = 0;
    // A negative result counts as failure, and units stays empty.
    if (enumerate(kBiometricFactorFingerprint, &array, &count) < 0) return false;
    for (size_t i = 0; i < count; ++i) {
        const char16_t* id = array[i].deviceInstanceId;
        // Reads up to the first NUL but never past kBiometricDeviceInstanceIdChars - 1 characters,
        // so an unterminated field is not overrun.
        const size_t length = std::find(id, id + kBiometricDeviceInstanceIdChars - 1, u'\0') - id;
        units.push_back({array[i].unitId, std::u16string(id, length)});
    }
    // Freed only after every id has been copied into a std::u16string.
    if (array != nullptr) release(array);
    return true;
}

// All three events are manual-reset and start unsignalled; the semaphore starts with every poll
// slot free.
SensorMonitor::SensorMonitor(const std::filesystem::path& libraryFolder)
    : biometrics_(libraryFolder),
      queueEvent_(p::Event::Create(u"", p::EventReset::kManual, false)),
      searchEvent_(p::Event::Create(u"", p::EventReset::kManual, false)),
      quitEvent_(p::Event::Create(u"", p::EventReset::kManual, false)),
      polls_(p::Semaphore::Create(u"", kPollSlots, kPollSlots)) {}

// Joins the threads here, before the members they read are destroyed.
SensorMonitor::~SensorMonitor() {
    StopThreads();
}

void SensorMonitor::StartThreads() {
    // The exchange turns a second start into a no-op while the threads run.
    if (threadsRunning_.exchange(true)) return;
    // A quit left signalled by an earlier stop would otherwise end the new threads at once.
    quitEvent_.Reset();
    searchThread_ = std::thread([this] { SearchLoop(); });
    deviceThread_ = std::thread([this] { DeviceEventLoop(); });
}

void SensorMonitor::StopThreads() {
    // Only the call that flips the flag from true signals and joins; any later call returns at
    // once.
    if (!threadsRunning_.exchange(false)) return;
    quitEvent_.Set();
    if (searchThread_.joinable()) searchThread_.join();
    if (deviceThread_.joinable()) deviceThread_.join();
}

// ---- Controllers ----

std::shared_ptr<SensorMonitor::Controller> SensorMonitor::ControllerOf(uint32_t sessionId) {
    // Every call for one session returns the same controller, which is created on first use.
    const std::lock_guard lock(controllersLock_);
    auto& controller = controllers_[sessionId];
    if (!controller) controller = std::make_shared<Controller>(sessionId);
    return controller;
}

bool SensorMonitor::IsCurrent(const Controller& controller) const {
    // Compares addresses only, so a caller holding a controller's lock need not take
    // controllersLock_, which would break the lock order.
    return currentRaw_.load() == &controller;
}

void SensorMonitor::Offer(uint32_t sessionId, const ConnectionRecord& record) {
    const auto controller = ControllerOf(sessionId);
    const std::lock_guard lock(controller->lock);
    // An equal priority replaces the active record, so the latest among equals wins. For example,
    // with the active at 2, an offer at 2 takes over and one at 1 does not.
    if (record.priority >= controller->active.priority) controller->active = record;
    // Every priority 0 record also becomes the fallback, whatever became active.
    if (record.priority == 0) controller->fallback = record;
    // Only the current session's controller moves the monitor; the other controllers just record
    // the offer.
    if (IsCurrent(*controller)) SwitchTo(controller->active);
}

void SensorMonitor::Withdraw(uint32_t sessionId,
                             const std::shared_ptr<channel::CMessageTransport>& transport) {
    const auto controller = ControllerOf(sessionId);
    const std::lock_guard lock(controller->lock);
    // The fallback is cleared first, so a transport that is both fallback and active leaves an
    // empty active record behind.
    if (controller->fallback.transport == transport) controller->fallback = ConnectionRecord();
    if (controller->active.transport == transport) {
        // The latest priority 0 record takes over, and it may be empty.
        controller->active = controller->fallback;
        if (IsCurrent(*controller)) SwitchTo(controller->active);
    }
}

void SensorMonitor::SelectSession(uint32_t sessionId) {
    const auto controller = ControllerOf(sessionId);
    {
        // current_ and currentRaw_ change together under the pool's lock; selecting the session
        // already current sends nothing.
        const std::lock_guard lock(controllersLock_);
        if (current_ == controller) return;
        current_ = controller;
        currentRaw_ = controller.get();
    }
    // Taken after the pool's lock is released, as the lock order requires; SwitchTo expects it
    // held.
    const std::lock_guard lock(controller->lock);
    SwitchTo(controller->active);
}

uint32_t SensorMonitor::CurrentSession() const {
    const std::lock_guard lock(controllersLock_);
    // 0 until a session has been selected.
    return current_ ? current_->sessionId : 0;
}

std::optional<channel::MonitorKey> SensorMonitor::ActiveConnection() const {
    const std::lock_guard lock(connectionLock_);
    if (!active_.transport) return std::nullopt;
    return active_.transport->Key();
}

void SensorMonitor::SwitchTo(const ConnectionRecord& record) {
    bool search = false;
    {
        const std::lock_guard lock(connectionLock_);
        const bool running = threadsRunning_;
        const bool changed = record.transport != active_.transport;
        // A search is woken only when threads run and the monitor goes from kind 0 to a nonzero
        // kind.
        search = running && active_.kind == 0 && record.kind != 0;
        // Computed before active_ is overwritten, so it compares the old kind with the new one.
        const bool classChanged = KindClass(record.kind) != KindClass(active_.kind);
        if (changed) {
            // The old transport learns it lost the monitor before its record is replaced.
            if (active_.transport) Send(active_.transport, channel::MSG_DEACTIVATED, 0);
            active_ = record;
        }
        // The kind is taken even when the transport stays the same, so a re-offer can change it
        // without any message.
        active_.kind = record.kind;
        if (running && changed && active_.transport) {
            // A newly active transport hears the sensor state at once, from a fresh enumeration.
            const bool present = IsSensorExist(true);
            // A change of class also makes the search thread resend the status once it finds a
            // sensor.
            if (classChanged) {
                const std::lock_guard flag(renotifyLock_);
                renotify_ = true;
            }
            Send(active_.transport, channel::MSG_SENSOR_STATUS, present ? 1 : 0);
        }
    }
    // Set only after the connection lock is released.
    if (search) searchEvent_.Set();
}

// ---- Messages ----

void SensorMonitor::Send(const std::shared_ptr<channel::CMessageTransport>& transport,
                         uint32_t type, int32_t value) {
    try {
        // Waits at most kQueueWaitMs for the client's queue.
        transport->AppendSensorMessage(type, value, kQueueWaitMs);
    } catch (const std::exception&) {
        // A queue that cannot be written loses the message, as a full one does.
    }
}

void SensorMonitor::SendToActive(uint32_t type, int32_t value) {
    const std::lock_guard lock(connectionLock_);
    // Holding the connection lock keeps active_ from changing during the send.
    if (active_.transport) Send(active_.transport, type, value);
}

// ---- Sensors ----

bool SensorMonitor::EnumBiometricUnits() {
    std::vector<BiometricFramework::Unit> units;
    // A failed enumeration returns false and leaves the known sensor as it was.
    if (!biometrics_.Enumerate(units)) return false;
    const std::lock_guard lock(sensorLock_);
    if (units.empty()) {
        // An empty unit list means no sensor.
        instanceId_.clear();
    } else if (instanceId_.empty()) {
        // With several units the one of the lowest unit id is taken.
        const auto chosen =
            std::min_element(units.begin(), units.end(),
                             [](const auto& a, const auto& b) { return a.unitId < b.unitId; });
        unitId_ = chosen->unitId;
        // Truncated to the same limit Enumerate reads.
        instanceId_ = chosen->instanceId.substr(0, kBiometricDeviceInstanceIdChars - 1);
    } else {
        // The known sensor stays known while a unit with the same instance id, ignoring case, is
        // listed; only its unit id is refreshed.
        const auto same = std::find_if(units.begin(), units.end(), [&](const auto& unit) {
            return p::EqualsIgnoringCase(unit.instanceId, instanceId_);
        });
        if (same != units.end()) {
            unitId_ = same->unitId;
        } else {
            // The known sensor is gone, so it is forgotten; no other unit is picked in the same
            // call.
            instanceId_.clear();
        }
    }
    return true;
}

bool SensorMonitor::SensorKnown() const {
    const std::lock_guard lock(sensorLock_);
    return !instanceId_.empty();
}

bool SensorMonitor::IsSensorExist(bool refresh) {
    // Without refresh, only the stored state counts; with refresh, a failed enumeration reports no
    // sensor.
    const bool enumerated = !refresh || EnumBiometricUnits();
    return enumerated && SensorKnown();
}

void SensorMonitor::QueueDeviceEvent(uint32_t event) {
    const std::lock_guard lock(queueLock_);
    if (queue_.size() >= kDeviceQueueCapacity) return;
    // A repeat adds nothing, so removal, removal queues a single removal.
    if (!queue_.empty() && queue_.back() == event) return;
    queue_.push_back(event);
    queueEvent_.Set();
}

bool SensorMonitor::QuitWithin(uint32_t ms) {
    return p::WaitOne(quitEvent_, ms).status == p::WaitStatus::kSignaled;
}

void SensorMonitor::SearchLoop() {
    // If a sensor is already known, the event starts set; the first pass then takes the known
    // branch and resets it.
    const bool present = EnumBiometricUnits() && SensorKnown();
    if (present) {
        searchEvent_.Set();
    } else {
        searchEvent_.Reset();
    }
    for (;;) {
        const auto woken = p::WaitAny({&quitEvent_, &searchEvent_}, p::kInfinite);
        // Index 1 is searchEvent_; a quit or a failed wait ends the thread.
        if (woken.status != p::WaitStatus::kSignaled || woken.index != 1) break;
        // A slot is held through the whole poll, so the device thread can wait for the poll to
        // finish.
        p::WaitOne(polls_, p::kInfinite);
        if (SensorKnown()) {
            // Polling stops until something sets searchEvent_ again.
            searchEvent_.Reset();
            polls_.Release();
            continue;
        }
        EnumBiometricUnits();
        if (SensorKnown()) {
            bool renotify = false;
            {
                const std::lock_guard flag(renotifyLock_);
                // The flag is consumed once, by the first poll that finds a sensor.
                renotify = std::exchange(renotify_, false);
            }
            if (renotify) {
                const std::lock_guard lock(connectionLock_);
                if (active_.transport) {
                    Send(active_.transport, channel::MSG_SENSOR_STATUS,
                         IsSensorExist(true) ? 1 : 0);
                }
            }
            polls_.Release();
            continue;
        }
        // Released before the pause, so a drain does not wait through the sleep.
        polls_.Release();
        if (QuitWithin(kSearchPollMs)) break;
    }
}

void SensorMonitor::HandleArrival(uint32_t budgetMs) {
    // With a budget of 0 the loop runs once: one check, then one step's wait for quit.
    for (uint32_t elapsed = 0; elapsed <= budgetMs; elapsed += kArrivalStepMs) {
        if (!SensorKnown()) {
            EnumBiometricUnits();
            if (SensorKnown()) {
                // Wakes the search thread, which finds the sensor known and stops, before clients
                // hear of the arrival.
                searchEvent_.Set();
                SendToActive(channel::MSG_SENSOR_ARRIVED, 0);
                return;
            }
        }
        // Returns early on quit.
        if (QuitWithin(kArrivalStepMs)) return;
    }
}

void SensorMonitor::DeviceEventLoop() {
    for (;;) {
        const auto woken = p::WaitAny({&quitEvent_, &queueEvent_}, p::kInfinite);
        if (woken.status != p::WaitStatus::kSignaled || woken.index != 1) break;
        // The first arrival in a batch gets the full budget; after a removal, every later arrival
        // in the batch gets 0.
        uint32_t budget = kArrivalBudgetMs;
        std::vector<uint32_t> batch;
        {
            const std::lock_guard lock(queueLock_);
            // The queue is swapped out and the event reset under one lock, so an event queued
            // later sets the event again and is not lost.
            batch.swap(queue_);
            queueEvent_.Reset();
        }
        for (const uint32_t event : batch) {
            // Quit is checked between events, since each one may take seconds.
            if (p::WaitOne(quitEvent_, 0).status == p::WaitStatus::kSignaled) return;
            if (event == 1) {
                HandleArrival(budget);
                continue;
            }
            EnumBiometricUnits();
            // Any event other than an arrival leads to a removal report only when the sensor is no
            // longer known after enumerating.
            if (SensorKnown()) continue;
            searchEvent_.Reset();
            SendToActive(channel::MSG_SENSOR_REMOVED, 0);
            searchEvent_.Reset();
            {
                // Waits for a running poll of the search thread to finish.
                const std::lock_guard drain(drainLock_);
                // Taking all kPollSlots one by one completes only when no poll holds a slot; they
                // are then given back together.
                for (uint32_t i = 0; i < kPollSlots; ++i)
                    p::WaitOne(polls_, p::kInfinite);
                polls_.Release(kPollSlots);
            }
            // After a removal, one check with budget 0 catches a sensor that comes straight back.
            budget = 0;
            HandleArrival(budget);
        }
    }
}

}  // namespace tarvos::ticketsvc
