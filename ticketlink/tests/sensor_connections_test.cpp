// Sensor connections through the client library: which connection of a session is active, who is
// told when that changes, and what the active connection hears when a sensor arrives or goes.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "channel/channel_alive.h"
#include "channel/channel_names.h"
#include "platform/accounts.h"
#include "platform/devices.h"
#include "platform/win_path.h"
#include "proxy_client.h"
#include "sensor_config/sensor_config_path.h"

namespace {

using namespace ticketlink_tests;

const fs::path kTicketSvc = TICKET_SVC;

constexpr uint32_t kStatus = 1;
constexpr uint32_t kDeactivated = 2;
constexpr uint32_t kRemoved = 5;
constexpr uint32_t kArrived = 6;

struct Message {
    uint32_t context;
    uint32_t type;
    uint32_t value;
};

// What the client's callbacks heard, by context (the monitor's number in these tests).
class Inbox {
public:
    void Add(Message message) {
        {
            const std::lock_guard lock(lock_);
            messages_.push_back(message);
        }
        arrived_.notify_all();
    }
    // Takes the first message of the context; false when none came in time.
    bool Take(uint32_t context, uint32_t type, uint32_t value,
              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(lock_);
        return arrived_.wait_for(lock, timeout, [&] {
            for (auto it = messages_.begin(); it != messages_.end(); ++it) {
                if (it->context != context) continue;
                if (it->type != type || it->value != value) return false;
                messages_.erase(it);
                return true;
            }
            return false;
        });
    }
    // Nothing arrived for the context (within a short while).
    bool Quiet(uint32_t context, std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
        std::this_thread::sleep_for(wait);
        const std::lock_guard lock(lock_);
        for (const auto& message : messages_) {
            if (message.context == context) return false;
        }
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Message> messages_;
};

Inbox g_inbox;

void Heard(uint32_t type, uint32_t value, uint32_t, uint32_t context) {
    g_inbox.Add({context, type, value});
}

class SensorConnectionsTest : public ServiceFixture {};

TEST_F(SensorConnectionsTest, TheHighestPriorityIsActiveAndTheFallbackTakesOver) {
    EXPECT_EQ(InClient([](Proxy& proxy) {
                  for (uint32_t id : {1u, 2u, 3u, 4u}) {
                      if (proxy.registerMonitor(id, &Heard, id) != 0) return 1;
                  }
                  // The first connection wins and hears that no sensor is present.
                  if (proxy.connect(1, 5, 1) != 0) return 2;
                  if (!g_inbox.Take(1, kStatus, 0)) return 3;
                  // A lower priority changes nothing.
                  if (proxy.connect(2, 3, 1) != 0) return 4;
                  if (!g_inbox.Quiet(1) || !g_inbox.Quiet(2)) return 5;
                  // An equal priority replaces it; the first is told.
                  if (proxy.connect(3, 5, 1) != 0) return 6;
                  if (!g_inbox.Take(1, kDeactivated, 0)) return 7;
                  if (!g_inbox.Take(3, kStatus, 0)) return 8;
                  // Priority 0 becomes the fallback, not the active one.
                  if (proxy.connect(4, 0, 1) != 0) return 9;
                  if (!g_inbox.Quiet(4)) return 10;
                  // The active one leaves: the fallback becomes active and hears the status.
                  if (proxy.disconnect(3) != 0) return 11;
                  if (!g_inbox.Take(3, kDeactivated, 0)) return 12;
                  if (!g_inbox.Take(4, kStatus, 0)) return 13;
                  return 0;
              }),
              0);
}

TEST_F(SensorConnectionsTest, SwitchingTheConsoleSessionMovesTheActiveConnection) {
    const uint32_t mine = tarvos::platform::CurrentSessionId();
    const uint32_t other = mine + 1000;
    EXPECT_EQ(InClient([&](Proxy& proxy) {
                  if (proxy.registerMonitor(7, &Heard, 7) != 0) return 1;
                  if (proxy.connect(7, 2, 0) != 0) return 2;
                  if (!g_inbox.Take(7, kStatus, 0)) return 3;
                  // The console connects to another session (a logon there), then back (unlock
                  // reads the console's session from the machine).
                  if (!Control("session 1 " + std::to_string(other))) return 4;
                  if (!g_inbox.Take(7, kDeactivated, 0)) return 5;
                  if (!Control("session 8 0")) return 6;
                  if (!g_inbox.Take(7, kStatus, 0)) return 7;
                  return 0;
              }),
              0);
}

TEST_F(SensorConnectionsTest, TheActiveConnectionHearsArrivalAndRemoval) {
    EXPECT_EQ(InClient([&](Proxy& proxy) {
                  if (proxy.registerMonitor(9, &Heard, 9) != 0) return 1;
                  // Kind 0 does not start the search for a sensor, so the device events tell.
                  if (proxy.connect(9, 1, 0) != 0) return 2;
                  if (!g_inbox.Take(9, kStatus, 0)) return 3;
                  tarvos::platform::PlugDevice(u"USB\\VID_147E&PID_2016\\7&1A2B", true);
                  if (!Control("device arrival")) return 4;
                  if (!g_inbox.Take(9, kArrived, 0)) return 5;
                  tarvos::platform::RemoveDevice(u"USB\\VID_147E&PID_2016\\7&1A2B");
                  if (!Control("device removal")) return 6;
                  if (!g_inbox.Take(9, kRemoved, 0)) return 7;
                  // A connection made while a sensor is present hears that it is.
                  tarvos::platform::PlugDevice(u"USB\\VID_147E&PID_2016\\7&1A2B", true);
                  if (proxy.registerMonitor(10, &Heard, 10) != 0) return 8;
                  if (proxy.connect(10, 9, 0) != 0) return 9;
                  if (!g_inbox.Take(9, kDeactivated, 0)) return 10;
                  if (!g_inbox.Take(10, kStatus, 1)) return 11;
                  return 0;
              }),
              0);
}

TEST_F(SensorConnectionsTest, ASearchingConnectionIsToldWhenTheSensorAppears) {
    EXPECT_EQ(InClient([&](Proxy& proxy) {
                  if (proxy.registerMonitor(11, &Heard, 11) != 0) return 1;
                  // Kind 2 wants the sensor: the service searches until one appears, with no
                  // device event at all.
                  if (proxy.connect(11, 1, 2) != 0) return 2;
                  if (!g_inbox.Take(11, kStatus, 0)) return 3;
                  tarvos::platform::PlugDevice(u"USB\\VID_08FF&PID_2810\\5&99", true);
                  if (!g_inbox.Take(11, kStatus, 1)) return 4;
                  return 0;
              }),
              0);
}

// TicketSvc.exe as the service manager runs it, with its fingerprint features: the service's own
// registration for device notifications carries a plugged sensor to the monitor, with no test host
// handing the event over.
class InstalledServiceSensorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "installing a service needs root";
        tarvos::testing::WriteFileBytes(root_.root() / "console-session",
                                        std::to_string(tarvos::platform::CurrentSessionId()));
        tarvos::testing::WriteFileBytes(
            tarvos::platform::ToHostPath(tarvos::ticketsvc::SensorConfigFilePath()),
            "<?xml version=\"1.0\"?><TEXT><I keyname=\"I1SensorPid\" value=\"USB\\VID_147E\"/>"
            "</TEXT>");
        ASSERT_NE(Run("-I").find("Service installed successfully"), std::string::npos);
        installed_ = true;
        ASSERT_NE(Run("-Start").find("Service started successfully"), std::string::npos);
        ASSERT_TRUE(WaitUntil(
            [] { return tarvos::channel::ChannelIsAlive(tarvos::channel::kMainChannelKey); }));
    }
    void TearDown() override {
        if (!installed_) return;
        Run("-Stop");
        EXPECT_TRUE(WaitUntil(
            [] { return !tarvos::channel::ChannelIsAlive(tarvos::channel::kMainChannelKey); }));
        Run("-d");
    }

    // Runs TicketSvc.exe with a switch; what it printed.
    std::string Run(const std::string& option) const {
        tarvos::testing::ChildProgram program(kTicketSvc, {option}, root_.root());
        const std::string output = program.ReadToEnd();
        program.Finish();
        return output;
    }
    template <typename Condition>
    static bool WaitUntil(Condition condition) {
        for (int i = 0; i < 3000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    tarvos::testing::TempMachineRoot root_;
    bool installed_ = false;
};

TEST_F(InstalledServiceSensorTest, APluggedSensorReachesTheActiveConnection) {
    constexpr char16_t kSensor[] = u"USB\\VID_147E&PID_2016\\7&1A2B";
    EXPECT_EQ(InClient([&](Proxy& proxy) {
                  if (proxy.registerMonitor(21, &Heard, 21) != 0) return 1;
                  // Kind 0 does not search for a sensor: only the device events can tell.
                  if (proxy.connect(21, 1, 0) != 0) return 2;
                  if (!g_inbox.Take(21, kStatus, 0)) return 3;
                  // The running service registered for device notifications: it is told.
                  if (tarvos::platform::PlugDevice(kSensor, true) != 1) return 4;
                  if (!g_inbox.Take(21, kArrived, 0)) return 5;
                  if (tarvos::platform::RemoveDevice(kSensor) != 1) return 6;
                  if (!g_inbox.Take(21, kRemoved, 0)) return 7;
                  return 0;
              }),
              0);
}

}  // namespace
