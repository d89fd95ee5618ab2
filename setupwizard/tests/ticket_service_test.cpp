/*
 * Tests EnsureTicketService, which reports its outcome as lines of text instead of throwing. Each
 * case gets a fresh machine root and either a shell script standing in for systemctl, which logs
 * its arguments and exits with the case's code, or the setting "none". The service is then
 * registered with a start type and a program that does not exist. After the call, the test checks
 * the systemctl arguments, whether the steps mention a failed start through the service manager,
 * and the Start value left in the registry.
 */
#include "ticket_service.h"

#include <gmock/gmock.h>

#include "platform/registry.h"
#include "platform/service_control.h"
#include "testing/temp_machine_root.h"

namespace tarvos::setupwizard {
namespace {

namespace registry = platform::registry;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// StartType reads the Start value under this key.
constexpr char16_t kServiceKey[] = u"SYSTEM\\CurrentControlSet\\Services\\Qarnco Ticket Service";

// The ticket service registered with a start type; its program is missing, so a start through
// the service manager fails at once and says so.
void RegisterService(uint32_t startType) {
    const platform::ServiceHandle manager =
        platform::OpenServiceManager(platform::kScManagerAllAccess);
    ASSERT_TRUE(manager);
    const platform::ServiceHandle service = platform::CreateService(
        manager, kTicketServiceName, kTicketServiceName, platform::kServiceAllAccess,
        platform::kServiceWin32OwnProcess, startType, platform::kServiceErrorNormal,
        u"C:\\missing\\TicketSvc.exe", u"", u"LocalSystem");
    ASSERT_TRUE(service);
}

uint32_t StartType() {
    registry::Key key;
    EXPECT_EQ(
        registry::Key::Open(registry::Root::kLocalMachine, kServiceKey, registry::kQueryValue, key),
        0u);
    // A missing Start value reads as 0; a failed Open is recorded by EXPECT_EQ, but the function
    // still returns.
    return key.GetDword(u"Start").value_or(0);
}

TEST(TicketServiceTest, StartsThroughSystemdOrTheServiceManager) {
    struct Case {
        const char* what;
        const char* systemctlExit;  // nullptr: no systemd
        uint32_t startType, expectedStartType;
        bool managerStart;
    };
    // A demand start becomes an auto start whether or not systemd is used, and a disabled service
    // stays disabled. The service manager is tried unless systemctl exits with 0.
    const Case cases[] = {
        {"systemd enables and starts the unit", "0", platform::kServiceDemandStart,
         platform::kServiceAutoStart, false},
        {"systemd without the unit", "5", platform::kServiceDemandStart,
         platform::kServiceAutoStart, true},
        {"no systemd", nullptr, platform::kServiceDemandStart, platform::kServiceAutoStart, true},
        {"disabled stays disabled", nullptr, platform::kServiceDisabled, platform::kServiceDisabled,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root per case, so the record file and the systemctl setting start empty each time.
        testing::TempMachineRoot root;
        const auto systemctl = root.root() / "systemctl";
        const auto record = root.root() / "systemctl.record";
        if (c.systemctlExit != nullptr) {
            // The script appends one line of its arguments per call, so the expected record proves
            // exactly one call, "enable --now tarvos-ticket.service".
            testing::WriteShellScript(systemctl, "echo \"$@\" >> '" + record.string() + "'\nexit " +
                                                     c.systemctlExit + "\n");
            root.WriteMachineSetting("systemctl", systemctl.string());
        } else {
            root.WriteMachineSetting("systemctl", "none");
        }
        RegisterService(c.startType);

        const std::vector<std::string> steps = EnsureTicketService();
        if (c.systemctlExit != nullptr) {
            EXPECT_EQ(testing::ReadFileBytes(record), "enable --now tarvos-ticket.service\n");
        }
        const auto managerTried = Contains(HasSubstr("ticket service not started"));
        if (c.managerStart) {
            EXPECT_THAT(steps, managerTried);
        } else {
            EXPECT_THAT(steps, Not(managerTried));
        }
        EXPECT_EQ(StartType(), c.expectedStartType);
    }
}

// With no systemd and no registered service, the failure to open the service comes back as a step
// and not as an exception.
TEST(TicketServiceTest, UnregisteredServiceIsReportedNotThrown) {
    testing::TempMachineRoot root;
    root.WriteMachineSetting("systemctl", "none");
    EXPECT_THAT(EnsureTicketService(), Contains(HasSubstr("ticket service not opened")));
}

}  // namespace
}  // namespace tarvos::setupwizard
