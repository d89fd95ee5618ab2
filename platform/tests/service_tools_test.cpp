// tarvos-sc and tarvos-sensor from end to end, run as programs against a test machine root.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/service_control.h"
#include "service_test_support.h"
#include "testing/temp_machine_root.h"

namespace {

namespace p = tarvos::platform;
using tarvos::platform_tests::InstallTestService;
using tarvos::platform_tests::OpenTestService;
using tarvos::platform_tests::RecordedEvents;
using tarvos::platform_tests::StopAndWait;
using tarvos::testing::MachineRootEnvironment;
using tarvos::testing::ProgramResult;
using tarvos::testing::RunProgram;
using tarvos::testing::TempMachineRoot;

// Each test runs tarvos-sc and tarvos-sensor as separate programs, with an environment that points
// them at this fixture's machine root.
class ToolTest : public ::testing::Test {
protected:
    // Stops the test service if a test left it installed, so no service outlives the root.
    ~ToolTest() override {
        if (const auto service = OpenTestService(u"Test Service")) StopAndWait(service);
    }
    ProgramResult Sc(const std::vector<std::string>& args) {
        return RunProgram(TARVOS_SC_PROGRAM, args,
                          {.environment = MachineRootEnvironment(root_.root())});
    }
    ProgramResult Sensor(const std::vector<std::string>& args) {
        return RunProgram(TARVOS_SENSOR_PROGRAM, args,
                          {.environment = MachineRootEnvironment(root_.root())});
    }
    TempMachineRoot root_;
};

TEST_F(ToolTest, ScStartsControlsAndStopsAService) {
    // Before the service is installed, query exits with 1 and reports the open failure 1060.
    auto result = Sc({"query", "Test Service"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("OpenService failed (1060)"), std::string::npos) << result.err;

    ASSERT_TRUE(InstallTestService(u"Test Service"));
    // The name matches regardless of case, and the output shows the registered spelling.
    result = Sc({"start", "test service"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("SERVICE_NAME: Test Service"), std::string::npos) << result.out;
    // Starting the service again while it runs fails with 1056.
    result = Sc({"start", "Test Service"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("(1056)"), std::string::npos) << result.err;

    // A session change with event type 8 for session 4, a power event 18 and a device removal for
    // USB\X\1. Each one appears in the event list checked at the end.
    EXPECT_EQ(Sc({"control", "Test Service", "sessionchange", "8", "4"}).exitCode, 0);
    EXPECT_EQ(Sc({"control", "Test Service", "powerevent", "18"}).exitCode, 0);
    EXPECT_EQ(Sc({"control", "Test Service", "deviceevent", "removal", "USB\\X\\1"}).exitCode, 0);
    result = Sc({"query", "Test Service"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("STATE              : 4  RUNNING"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("0xc1 (STOP, POWEREVENT, SESSIONCHANGE)"), std::string::npos);

    // Missing arguments, an unknown command, a session change without its session, a non-numeric
    // event type and an unknown device event are usage errors with exit 2. Failed calls exit with
    // 1 instead.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {},
             {"query"},
             {"frobnicate", "Test Service"},
             {"control", "Test Service", "sessionchange", "7"},
             {"control", "Test Service", "powerevent", "x"},
             {"control", "Test Service", "deviceevent", "sideways", "USB\\X"}}) {
        EXPECT_EQ(Sc(bad).exitCode, 2) << (bad.empty() ? "" : bad[0]);
    }

    result = Sc({"stop", "Test Service"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("1  STOPPED"), std::string::npos) << result.out;
    // A second stop fails with 1062 because the service no longer runs.
    result = Sc({"stop", "Test Service"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("ControlService failed (1062)"), std::string::npos) << result.err;

    // The removal is recorded with event type 32772, while a plugged device appears as 32768.
    EXPECT_EQ(RecordedEvents(root_.root(), u"Test Service"),
              (std::vector<std::string>{"running", "14 8 session=4", "13 18",
                                        "11 32772 id=USB\\X\\1", "1 0"}));
}

TEST_F(ToolTest, SensorPlugsListsAndRemovesDevices) {
    ASSERT_TRUE(InstallTestService(u"Test Service"));
    ASSERT_EQ(Sc({"start", "Test Service"}).exitCode, 0);
    // --fingerprint marks the device as a fingerprint unit, which list later shows after a tab.
    auto result = Sensor({"plug", "USB\\VID_147E&PID_1002\\1", "--fingerprint"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "plugged in USB\\VID_147E&PID_1002\\1; 1 service(s) told\n");
    ASSERT_EQ(Sensor({"plug", "USB\\VID_046D&PID_C31C\\2"}).exitCode, 0);
    result = Sensor({"list"});
    // The listing is not in plug order: the device plugged second comes first.
    EXPECT_EQ(result.out,
              "USB\\VID_046D&PID_C31C\\2\nUSB\\VID_147E&PID_1002\\1\tfingerprint unit 1\n");
    EXPECT_EQ(Sensor({"remove", "USB\\VID_147E&PID_1002\\1"}).exitCode, 0);
    EXPECT_EQ(Sensor({"list"}).out, "USB\\VID_046D&PID_C31C\\2\n");

    // Removing a device that is already gone exits with 1 and this message.
    result = Sensor({"remove", "USB\\VID_147E&PID_1002\\1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tarvos-sensor: no such device is present\n");
    // A 256-unit id is refused at run time with exit 1, while a missing id or a misspelt option is
    // a usage error with exit 2.
    EXPECT_EQ(Sensor({"plug", std::string(256, 'A')}).exitCode, 1);
    EXPECT_EQ(Sensor({"plug"}).exitCode, 2);
    EXPECT_EQ(Sensor({"plug", "X", "--fingerprinted"}).exitCode, 2);

    // Each plug told the running service with an arrival line and the remove with a removal line,
    // in the order they happened.
    EXPECT_EQ(RecordedEvents(root_.root(), u"Test Service"),
              (std::vector<std::string>{"running", "11 32768 id=USB\\VID_147E&PID_1002\\1",
                                        "11 32768 id=USB\\VID_046D&PID_C31C\\2",
                                        "11 32772 id=USB\\VID_147E&PID_1002\\1"}));
}

}  // namespace
