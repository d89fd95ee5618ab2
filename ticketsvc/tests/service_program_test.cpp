// TicketSvc.exe as users and the service manager run it: its switches and their messages, and the
// installed service with and without its fingerprint features.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_alive.h"
#include "channel/channel_names.h"
#include "platform/kernel_objects.h"
#include "platform/service_control.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "sensor_config/sensor_config_path.h"
#include "testing/child_program.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using tarvos::testing::ChildProgram;
using tarvos::testing::TempMachineRoot;

// Path of the program under test, supplied by the build.
const fs::path kProgram = TICKET_SVC;
// The name the program installs under. SetUp's expected install output embeds the same name.
constexpr char16_t kName[] = u"Qarnco Ticket Service";

// Runs the program to its end; everything it printed.
std::string RunProgram(const TempMachineRoot& root, const std::vector<std::string>& arguments,
                       int* exitCode = nullptr, std::optional<std::string> input = std::nullopt) {
    // The child runs under the test's temporary root. Input goes in before the output is read, so
    // a program waiting for a line, as -TEST waits for Enter, can reach its end.
    ChildProgram program(kProgram, arguments, root.root());
    if (input) program.WriteLine(*input);
    const std::string output = program.ReadToEnd();
    // The exit code is collected only after the output has been drained.
    const int code = program.Finish();
    if (exitCode != nullptr) *exitCode = code;
    return output;
}

template <typename Condition>
bool WaitFor(Condition condition) {
    // 3000 polls 10 ms apart give the condition about 30 seconds before the wait reports failure.
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Answers 0 when the service cannot be opened or queried, which the tests read as "the service is
// gone"; otherwise it answers the current state.
uint32_t StateOfService() {
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerConnect);
    const p::ServiceHandle service = p::OpenService(manager, kName, p::kServiceQueryStatus);
    p::ServiceStatus status;
    if (!service || !p::QueryServiceStatus(service, &status)) return 0;
    return status.currentState;
}

// An unknown switch prints the usage yet exits 0. The words after the switch are not looked at.
TEST(ServiceProgram, UnknownSwitchPrintsTheUsage) {
    TempMachineRoot root;
    int code = -1;
    EXPECT_EQ(RunProgram(root, {"-x", "ignored"}, &code),
              "\nUnknown Switch Usage\nFor Install use Service -i\nFor UnInstall use Service -d\n"
              "_tmain\t if End");
    EXPECT_EQ(code, 0);
}

// Switches match regardless of case: -START, -stop and -D each take their branch. Each prints the
// failing call's error number, then the same number in its summary line.
TEST(ServiceProgram, StartingAServiceThatIsNotInstalledNamesTheError) {
    TempMachineRoot root;
    int code = -1;
    EXPECT_EQ(RunProgram(root, {"-START"}, &code),
              "OpenService failed (1060)\n\nError Start Service [1060]\n_tmain\t if End");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(RunProgram(root, {"-stop"}),
              "OpenService failed (1060)\n\nError Stop Service [1060]\n_tmain\t if End");
    EXPECT_EQ(RunProgram(root, {"-D"}),
              "OpenService failed (1060)\n\nError UnInstalling Service [1060]\n_tmain\t if End");
}

// The empty input line stands for pressing Enter. No newline separates the exit message from the
// closing "if End".
TEST(ServiceProgram, ConsoleTestRunsUntilEnter) {
    TempMachineRoot root;
    int code = -1;
    EXPECT_EQ(
        RunProgram(root, {"-TEST"}, &code, ""),
        "_tmain\t DoServiceInit\nPress Enter to Terminate\n_tmain\t DoServiceExit_tmain\t if End");
    EXPECT_EQ(code, 0);
}

// With no switch the program tries to serve as a service. Started from a console, the dispatcher
// call fails and the "else End" branch prints.
TEST(ServiceProgram, RunFromAConsoleWithoutSwitchTheDispatcherFails) {
    TempMachineRoot root;
    EXPECT_EQ(RunProgram(root, {}), "StartServiceCtrlDispatcher Fail_tmain\t else End");
}

class InstalledService : public ::testing::Test {
protected:
    // Skipped unless running as root. The install output must match exactly, including the
    // canonical program path in its Windows form.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "installing a service needs root";
        const std::string installed = RunProgram(root_, {"-I"});
        const std::string path = p::WideToUtf8(p::ToWindowsPath(fs::canonical(kProgram)));
        ASSERT_EQ(installed, "\nServiceName [Qarnco Ticket Service],szPath [" + path +
                                 "]\nService installed successfully\n\nService Installed "
                                 "Sucessfully\n_tmain\t if End");
    }
    // Stops a service that is still running before deleting it, so every test leaves nothing
    // installed. Does nothing for non-root runs, matching SetUp's skip.
    void TearDown() override {
        if (::geteuid() != 0) return;
        if (StateOfService() == p::kServiceRunning) RunProgram(root_, {"-Stop"});
        RunProgram(root_, {"-d"});
    }

    TempMachineRoot root_;
};

TEST_F(InstalledService, InstallsStartsStopsAndDeletes) {
    // SetUp has already installed the service, so a second install must fail at CreateService and
    // name its error number twice.
    EXPECT_EQ(
        RunProgram(root_, {"-i"}),
        "\nServiceName [Qarnco Ticket Service],szPath [" +
            p::WideToUtf8(p::ToWindowsPath(fs::canonical(kProgram))) +
            "]\nCreateService failed (1073)\n\nError Installing Service [1073]\n_tmain\t if End");
    EXPECT_EQ(RunProgram(root_, {"-Start"}),
              "Service started successfully\n\nService Start Sucessfully\n_tmain\t if End");
    // A start returns once the service's dispatcher serves controls; the service reports running
    // from its own main thread a moment later.
    EXPECT_TRUE(WaitFor([] { return StateOfService() == p::kServiceRunning; }));
    // Without the sensor configuration file there is no command channel.
    EXPECT_FALSE(tarvos::channel::ChannelIsAlive(tarvos::channel::kMainChannelKey));
    EXPECT_EQ(RunProgram(root_, {"-Stop"}),
              "Service stop successfully\n\nService Stop Sucessfully\n_tmain\t if End");
    EXPECT_TRUE(WaitFor([] { return StateOfService() == p::kServiceStopped; }));
    EXPECT_EQ(RunProgram(root_, {"-d"}),
              "Service deleted successfully\n\nService UnInstalled Sucessfully\n_tmain\t if End");
    // A service is gone once its process has ended its shut-down work.
    EXPECT_TRUE(WaitFor([] { return StateOfService() == 0; }));
}

// A stop that arrives while the service still does its start-up work (it reports running before
// that work) must end the service all the same.
TEST_F(InstalledService, AStopDuringTheStartUpWorkEndsTheService) {
    for (int round = 0; round < 3; ++round) {
        const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerConnect);
        const p::ServiceHandle service = p::OpenService(manager, kName, p::kServiceAllAccess);
        ASSERT_TRUE(service);
        // Started with no arguments, directly through the service manager rather than the
        // program's switch.
        ASSERT_TRUE(p::StartService(service, {}));
        // The stop goes in as soon as the service takes controls.
        p::ServiceStatus status;
        // ControlService fails until the service accepts controls, so retrying puts the stop in at
        // the earliest moment. The loop repeats this race three times.
        ASSERT_TRUE(
            WaitFor([&] { return p::ControlService(service, p::kServiceControlStop, &status); }));
        ASSERT_TRUE(WaitFor([] { return StateOfService() == p::kServiceStopped; }));
        // Deleted directly, then reinstalled through the program for the next round and for
        // TearDown.
        ASSERT_TRUE(p::DeleteService(service)) << "round " << round;
        EXPECT_TRUE(WaitFor([] { return StateOfService() == 0; })) << "round " << round;
        ASSERT_EQ(
            RunProgram(root_, {"-i"}).find("Service installed successfully") != std::string::npos,
            true);
    }
}

TEST_F(InstalledService, WithTheSensorConfigurationTheChannelServesUntilStop) {
    // Writes the sensor configuration file at the host location of the service's configured path.
    // With this file present, the service opens its command channel.
    tarvos::testing::WriteFileBytes(
        p::ToHostPath(tarvos::ticketsvc::SensorConfigFilePath()),
        "<?xml version=\"1.0\"?><TEXT><I keyname=\"I1SensorPid\" value=\"USB\\VID_147E\"/></TEXT>");
    RunProgram(root_, {"-Start"});
    ASSERT_TRUE(
        WaitFor([] { return tarvos::channel::ChannelIsAlive(tarvos::channel::kMainChannelKey); }));
    // Session and power events reach the running service; it keeps serving.
    const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerConnect);
    const p::ServiceHandle service = p::OpenService(manager, kName, p::kServiceAllAccess);
    // The session notification is handed over together with its size.
    p::SessionNotification session;
    session.sessionId = 3;
    p::ServiceStatus status;
    EXPECT_TRUE(p::ControlServiceEvent(service, p::kServiceControlSessionChange,
                                       p::kWtsSessionLogon, &session, sizeof session, &status));
    EXPECT_TRUE(p::ControlServiceEvent(service, p::kServiceControlPowerEvent,
                                       p::kPbtApmResumeAutomatic, nullptr, 0, &status));
    // status holds the reply to the last control, the power event.
    EXPECT_EQ(status.controlsAccepted, 0xC1u);
    EXPECT_TRUE(tarvos::channel::ChannelIsAlive(tarvos::channel::kMainChannelKey));
    RunProgram(root_, {"-Stop"});
    EXPECT_TRUE(WaitFor([] { return StateOfService() == p::kServiceStopped; }));
    // Stopped is reported before the shut-down work, which ends the channel.
    EXPECT_TRUE(
        WaitFor([] { return !tarvos::channel::ChannelIsAlive(tarvos::channel::kMainChannelKey); }));
}

}  // namespace
