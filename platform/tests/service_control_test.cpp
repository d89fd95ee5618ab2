/*
 * Exercises the service control manager against a temporary machine root: creating, opening,
 * starting, controlling, stopping and deleting the test service, and the Win32 error each failing
 * call leaves. The service program writes the controls it receives to an events file, which
 * RecordedEvents reads back, so tests compare those lines with what they sent. ServiceTest
 * remembers every service it started and stops each one in its destructor, before its machine root
 * member is destroyed. ServiceAccessTest runs calls under a second account to show which rights
 * and controls are refused.
 */
#include "platform/service_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/win_error.h"
#include "service_test_support.h"
#include "testing/account_machine.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"
#include "testing/test_account.h"

namespace {

namespace p = tarvos::platform;
namespace reg = tarvos::platform::registry;
using tarvos::platform_tests::InstallTestService;
using tarvos::platform_tests::OpenTestService;
using tarvos::platform_tests::RecordedEvents;
using tarvos::platform_tests::StopAndWait;
using tarvos::platform_tests::WaitFor;
using tarvos::platform_tests::WaitForState;
using tarvos::testing::MachineRootEnvironment;
using tarvos::testing::RunProgram;
using tarvos::testing::TempMachineRoot;

// Mixed case and a space: both the case-blind lookups and the socket folder name depend on how
// these are handled.
constexpr char16_t kName[] = u"Test Service";

// A fresh machine root; every service a test leaves running is stopped before the root goes.
class ServiceTest : public ::testing::Test {
protected:
    ~ServiceTest() override {
        for (const auto& name : started_) {
            if (const auto service = OpenTestService(name)) StopAndWait(service);
        }
    }

    // The name goes into started_ before the start is tried, so teardown stops the service even
    // when StartService fails. The wait is for the first recorded line, which is "running" in the
    // tests below.
    p::ServiceHandle InstallAndStart(const std::u16string& name,
                                     const std::vector<std::u16string>& arguments = {}) {
        p::ServiceHandle service = InstallTestService(name);
        EXPECT_TRUE(service) << p::LastError();
        started_.push_back(name);
        EXPECT_TRUE(p::StartService(service, arguments)) << p::LastError();
        EXPECT_TRUE(WaitFor([&] { return RecordedEvents(root_.root(), name).size() >= 1; }));
        return service;
    }

    TempMachineRoot root_;
    std::vector<std::u16string> started_;
};

// The values checked are what CreateService writes under the Services key for InstallTestService's
// arguments.
TEST_F(ServiceTest, CreateRegistersTheServiceLikeWindows) {
    const p::ServiceHandle service = InstallTestService(kName, p::kServiceAutoStart);
    ASSERT_TRUE(service) << p::LastError();
    reg::Key key;
    ASSERT_EQ(reg::Key::Open(reg::Root::kLocalMachine,
                             u"SYSTEM\\CurrentControlSet\\Services\\Test Service", reg::kRead, key),
              0u);
    EXPECT_EQ(key.GetString(u"ImagePath"), p::Utf8ToWide(TARVOS_TEST_SERVICE));
    EXPECT_EQ(key.GetString(u"DisplayName"), u"Test Service");
    EXPECT_EQ(key.GetDword(u"Type"), uint32_t(p::kServiceWin32OwnProcess));
    EXPECT_EQ(key.GetDword(u"Start"), uint32_t(p::kServiceAutoStart));
    EXPECT_EQ(key.GetDword(u"ErrorControl"), uint32_t(p::kServiceErrorNormal));
    EXPECT_EQ(key.GetString(u"Group"), u"PNP_TDI");
    EXPECT_EQ(key.GetString(u"ObjectName"), u"LocalSystem");

    // Names compare without regard to case; a handle keeps the registered spelling.
    const p::ServiceHandle opened = OpenTestService(u"TEST SERVICE", p::kServiceQueryStatus);
    ASSERT_TRUE(opened);
    EXPECT_EQ(p::ServiceName(opened), u"Test Service");
    p::ServiceStatus status;
    ASSERT_TRUE(p::QueryServiceStatus(opened, &status));
    EXPECT_EQ(status.currentState, uint32_t(p::kServiceStopped));

    // A stopped service is removed at once, so the following open fails with
    // kErrorServiceDoesNotExist.
    ASSERT_TRUE(p::DeleteService(service));
    EXPECT_FALSE(OpenTestService(kName));
    EXPECT_EQ(p::LastError(), p::kErrorServiceDoesNotExist);
}

// Each failing call and the Win32 error it leaves.
TEST_F(ServiceTest, FailuresReportWin32Errors) {
    // what labels the case, call returns false on the expected failure, and error is the LastError
    // that call must leave.
    struct Case {
        const char* what;
        std::function<bool()> call;
        uint32_t error;
    };
    const auto manager = [] { return p::OpenServiceManager(p::kScManagerAllAccess); };
    const auto create = [&](const std::u16string& name, const std::u16string& path) {
        return static_cast<bool>(p::CreateService(
            manager(), name, name, p::kServiceAllAccess, p::kServiceWin32OwnProcess,
            p::kServiceDemandStart, p::kServiceErrorNormal, path, u"", u"LocalSystem"));
    };
    // Four services for the cases below: one that exists, one whose program path is missing, one
    // whose program never starts a dispatcher, and one that is disabled.
    ASSERT_TRUE(create(u"Present", p::Utf8ToWide(TARVOS_TEST_SERVICE)));
    ASSERT_TRUE(create(u"No Program", u"/nonexistent/service"));
    ASSERT_TRUE(create(u"Not A Service", u"/bin/true"));
    ASSERT_TRUE(InstallTestService(u"Disabled", p::kServiceDisabled));
    p::ServiceStatus status;
    const std::vector<Case> cases = {
        {"open a missing service", [&] { return bool(OpenTestService(u"Missing")); },
         p::kErrorServiceDoesNotExist},
        {"create a duplicate (other case)", [&] { return create(u"PRESENT", u"/bin/true"); },
         p::kErrorServiceExists},
        {"create with an empty name", [&] { return create(u"", u"/bin/true"); },
         p::kErrorInvalidParameter},
        {"create with a backslash in the name", [&] { return create(u"a\\b", u"/bin/true"); },
         p::kErrorInvalidParameter},
        {"stop a stopped service",
         [&] { return p::ControlService(OpenTestService(u"Present"), 1, &status); },
         p::kErrorServiceNotActive},
        {"send a system control through ControlService",
         [&] { return p::ControlService(OpenTestService(u"Present"), 0x0E, &status); },
         p::kErrorInvalidParameter},
        {"start a disabled service", [&] { return p::StartService(OpenTestService(u"Disabled")); },
         p::kErrorServiceDisabled},
        {"start a missing program", [&] { return p::StartService(OpenTestService(u"No Program")); },
         p::kErrorFileNotFound},
        {"start a program without a dispatcher",
         [&] { return p::StartService(OpenTestService(u"Not A Service")); },
         p::kErrorServiceRequestTimeout},
        {"start through a handle without the right",
         [&] { return p::StartService(OpenTestService(u"Present", p::kServiceQueryStatus)); },
         p::kErrorAccessDenied},
        {"query an empty handle",
         [&] { return p::QueryServiceStatus(p::ServiceHandle(), &status); },
         p::kErrorInvalidHandle},
    };
    for (const auto& c : cases) {
        // Cleared before each call so that an error left by an earlier case cannot satisfy the
        // check.
        p::SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(p::LastError(), c.error) << c.what;
    }
}

TEST_F(ServiceTest, RunningServiceGetsControlsWithTheirData) {
    const p::ServiceHandle service = InstallAndStart(kName);
    p::ServiceStatus status;
    ASSERT_TRUE(WaitForState(service, p::kServiceRunning));
    ASSERT_TRUE(p::QueryServiceStatus(service, &status));
    EXPECT_EQ(status.serviceType, uint32_t(p::kServiceWin32));
    // 0xC1 is the mask the running service accepts; tarvos-sc prints the same value as STOP,
    // POWEREVENT, SESSIONCHANGE.
    EXPECT_EQ(status.controlsAccepted, 0xC1u);

    p::SetLastError(0);
    EXPECT_FALSE(p::StartService(service));
    EXPECT_EQ(p::LastError(), p::kErrorServiceAlreadyRunning);

    p::SessionNotification session;
    session.sessionId = 3;
    // Each event control carries its event type and, for session and device events, a struct of
    // exactly that struct's size.
    ASSERT_TRUE(p::ControlServiceEvent(service, p::kServiceControlSessionChange, p::kWtsSessionLock,
                                       &session, sizeof session, &status))
        << p::LastError();
    EXPECT_EQ(status.currentState, uint32_t(p::kServiceRunning));
    ASSERT_TRUE(p::ControlServiceEvent(service, p::kServiceControlPowerEvent, p::kPbtApmSuspend,
                                       nullptr, 0, &status));
    p::DeviceNotification device;
    std::u16string id = u"USB\\VID_147E&PID_1002\\0001";
    std::copy(id.begin(), id.end(), device.instanceId);
    ASSERT_TRUE(p::ControlServiceEvent(service, p::kServiceControlDeviceEvent, p::kDbtDeviceArrival,
                                       &device, sizeof device, &status));
    // Event data of the wrong size never reaches the handler.
    EXPECT_FALSE(
        p::ControlServiceEvent(service, p::kServiceControlSessionChange, 1, &session, 4, &status));
    EXPECT_EQ(p::LastError(), p::kErrorInvalidParameter);

    // The status returned by the stop already reads stopped; the wait confirms that the manager
    // sees the same state.
    ASSERT_TRUE(p::ControlService(service, p::kServiceControlStop, &status));
    EXPECT_EQ(status.currentState, uint32_t(p::kServiceStopped));
    ASSERT_TRUE(WaitForState(service, p::kServiceStopped));
    // Polled until interrogate fails, so the error checked next comes from that last failing call.
    EXPECT_TRUE(WaitFor(
        [&] { return !p::ControlService(service, p::kServiceControlInterrogate, &status); }));
    EXPECT_EQ(p::LastError(), p::kErrorServiceNotActive);

    // The first line comes from the start. Each later line comes from one control, in the order
    // sent, and holds the control, its event type and any data.
    EXPECT_EQ(RecordedEvents(root_.root(), kName),
              (std::vector<std::string>{"running", "14 7 session=3", "13 4",
                                        "11 32768 id=USB\\VID_147E&PID_1002\\0001", "1 0"}));

    // A stopped service starts again.
    ASSERT_TRUE(p::StartService(service)) << p::LastError();
    ASSERT_TRUE(WaitForState(service, p::kServiceRunning));
}

TEST_F(ServiceTest, ControlsTheServiceDoesNotAcceptAreRefused) {
    // With these arguments the service reports controlsAccepted as 1, so it accepts none of the
    // three event controls below.
    const p::ServiceHandle service = InstallAndStart(kName, {u"accept=1", u"no-devices"});
    ASSERT_TRUE(WaitForState(service, p::kServiceRunning));
    p::ServiceStatus status;
    p::SessionNotification session;
    p::DeviceNotification device;
    device.instanceId[0] = u'X';
    struct Case {
        uint32_t control;
        const void* data;
        uint32_t size;
    };
    // Each event control is refused with kErrorInvalidServiceControl whatever data it carries.
    for (const auto& c : {Case{p::kServiceControlSessionChange, &session, sizeof session},
                          Case{p::kServiceControlPowerEvent, nullptr, 0},
                          Case{p::kServiceControlDeviceEvent, &device, sizeof device}}) {
        p::SetLastError(0);
        EXPECT_FALSE(p::ControlServiceEvent(service, c.control, 1, c.data, c.size, &status))
            << c.control;
        EXPECT_EQ(p::LastError(), p::kErrorInvalidServiceControl) << c.control;
    }
    EXPECT_TRUE(p::ControlService(service, p::kServiceControlInterrogate, &status));
    EXPECT_EQ(status.controlsAccepted, 1u);
    // Only the interrogate reached the service and was recorded; the refused controls left no
    // line.
    EXPECT_EQ(RecordedEvents(root_.root(), kName), (std::vector<std::string>{"running", "4 0"}));
}

TEST_F(ServiceTest, DeletingARunningServiceRemovesItWhenItStops) {
    const p::ServiceHandle service = InstallAndStart(kName);
    ASSERT_TRUE(WaitForState(service, p::kServiceRunning));
    ASSERT_TRUE(p::DeleteService(service));
    // While the first deletion waits for the service to stop, a second delete and a fresh install
    // under the same name both fail.
    EXPECT_FALSE(p::DeleteService(service));
    EXPECT_EQ(p::LastError(), p::kErrorServiceMarkedForDelete);
    EXPECT_FALSE(InstallTestService(kName));
    EXPECT_EQ(p::LastError(), p::kErrorServiceMarkedForDelete);
    EXPECT_TRUE(OpenTestService(kName)) << "still there while it runs";

    p::ServiceStatus status;
    ASSERT_TRUE(p::ControlService(service, p::kServiceControlStop, &status));
    // The service disappears only after its stop completes, so this polls until the open fails.
    EXPECT_TRUE(WaitFor([] { return !OpenTestService(kName); }));
    EXPECT_EQ(p::LastError(), p::kErrorServiceDoesNotExist);
    EXPECT_TRUE(InstallTestService(kName)) << p::LastError();
}

TEST_F(ServiceTest, ServiceMainWithoutHandlerEndsStopped) {
    const p::ServiceHandle service = InstallTestService(kName);
    // Added by hand because InstallAndStart would wait for a recorded line that this start may
    // never write.
    started_.push_back(kName);
    ASSERT_TRUE(p::StartService(service, {u"no-handler"})) << p::LastError();
    ASSERT_TRUE(WaitForState(service, p::kServiceStopped));
    p::ServiceStatus status;
    ASSERT_TRUE(p::QueryServiceStatus(service, &status));
    // Without a control handler the service ends stopped, with kErrorServiceRequestTimeout as its
    // exit code.
    EXPECT_EQ(status.win32ExitCode, p::kErrorServiceRequestTimeout);
}

TEST_F(ServiceTest, DispatcherRunFromAConsoleFails) {
    // Started directly rather than by the manager, the program's dispatcher call fails, so it
    // prints error 1063 and exits with 3.
    const auto result =
        RunProgram(TARVOS_TEST_SERVICE, {}, {.environment = MachineRootEnvironment(root_.root())});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "StartServiceCtrlDispatcher failed (1063)\n");
}

TEST_F(ServiceTest, ServiceSocketAndStateBelongToTheService) {
    const p::ServiceHandle service = InstallAndStart(kName);
    ASSERT_TRUE(WaitForState(service, p::kServiceRunning));
    struct stat st {};
    // The service's folder is its name lowercased, with the space written as %20.
    const auto socket = root_.root() / "services" / "test%20service" / "control.sock";
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner may read and write the socket, and the owner is this test's effective user.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// Accounts other than root and the service's own: what they may open, and that the service
// refuses their controls even when they reach its socket.
class ServiceAccessTest : public ServiceTest {
protected:
    void SetUp() override {
        // Making a second account needs root; without it every test of this fixture is skipped.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a second account";
        ASSERT_ACCOUNT_MADE(account_);
        tarvos::testing::PrepareMachineFor(account_);
    }
    tarvos::testing::TemporaryAccount account_;
};

TEST_F(ServiceAccessTest, OtherAccountsOnlyQuery) {
    ASSERT_TRUE(InstallTestService(kName));
    // The lambda runs in a child under account_ and reports its outcome as numbers that come back
    // to the parent.
    const auto results = tarvos::testing::RunInChild(
        [] {
            p::ServiceStatus status;
            const bool allManager = bool(p::OpenServiceManager(p::kScManagerAllAccess));
            const uint32_t allManagerError = p::LastError();
            const p::ServiceHandle manager = p::OpenServiceManager(p::kScManagerConnect);
            const bool stop = bool(p::OpenService(manager, kName, p::kServiceStop));
            const uint32_t stopError = p::LastError();
            const p::ServiceHandle query = p::OpenService(manager, kName, p::kServiceQueryStatus);
            const bool queried = p::QueryServiceStatus(query, &status);
            return std::vector<int64_t>{allManager, allManagerError, stop,
                                        stopError,  queried,         status.currentState};
        },
        &account_);
    ASSERT_TRUE(results);
    // The other account gets neither full manager access nor an open with the stop right, but it
    // may open for query and read the stopped state.
    EXPECT_EQ(*results, (std::vector<int64_t>{0, p::kErrorAccessDenied, 0, p::kErrorAccessDenied, 1,
                                              p::kServiceStopped}));
}

TEST_F(ServiceAccessTest, ControlsFromAnotherAccountAreRefused) {
    const p::ServiceHandle service = InstallAndStart(kName);
    ASSERT_TRUE(WaitForState(service, p::kServiceRunning));
    // Opening with the interrogate right succeeds; sending the control is the step that fails.
    const auto interrogate = [] {
        p::ServiceStatus status;
        const p::ServiceHandle handle = OpenTestService(kName, p::kServiceInterrogate);
        const bool sent = p::ControlService(handle, p::kServiceControlInterrogate, &status);
        return std::vector<int64_t>{bool(handle), sent, p::LastError()};
    };
    // The socket's mode keeps the account out ...
    auto results = tarvos::testing::RunInChild(interrogate, &account_);
    ASSERT_TRUE(results);
    EXPECT_EQ(*results, (std::vector<int64_t>{1, 0, p::kErrorAccessDenied}));
    // ... and so does the service's check of its peer when the mode would let it in.
    const auto socket = root_.root() / "services" / "test%20service" / "control.sock";
    // Opening the socket's mode to everyone leaves only the service's check of its peer to refuse,
    // and the result must stay the same.
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    results = tarvos::testing::RunInChild(interrogate, &account_);
    ASSERT_TRUE(results);
    EXPECT_EQ(*results, (std::vector<int64_t>{1, 0, p::kErrorAccessDenied}));
    // Neither refused interrogate was recorded.
    EXPECT_EQ(RecordedEvents(root_.root(), kName), (std::vector<std::string>{"running"}));
}

}  // namespace
