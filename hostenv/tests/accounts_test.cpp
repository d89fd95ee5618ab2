// Groups, the built-in Administrator, UAC, Windows version and drives; the account cases run in a
// child process as a throw-away account (root only).

#include "platform/accounts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "hostenv_fixture.h"
#include "testing/account_machine.h"
#include "testing/forked_child.h"
#include "testing/test_account.h"

namespace tarvos::hostenv_tests {
namespace {

using registry::Root;
using tarvos::testing::PrepareMachineFor;
using tarvos::testing::RunInChild;
using tarvos::testing::TemporaryAccount;
using tarvos::testing::UniqueGroupName;

// Key of the EnableLUA value the UAC queries read.
constexpr std::u16string_view kPolicies =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Folds status and flag into one number a child process can send back: the flag on HT_OK, else
// -1000 minus the status, e.g. status 5 gives -1005.
int64_t Flag(int32_t (*query)(int32_t*)) {
    int32_t flag = -1;
    const int32_t status = query(&flag);
    return status == HT_OK ? flag : -1000 - status;
}

// What an account is asked in the child: the answers of the group and account queries.
std::vector<int64_t> AccountAnswers() {
    // The order must match the Answer indices below.
    return {Flag(HT_IsGuestsGroup),   Flag(HT_IsBuildinLocalAdminGroup),
            Flag(HT_IsAdministrator), Flag(HT_IsProtectedAdministratorsGroup),
            Flag(IsStandardUser),     Flag(HT_IsUsersGroup)};
}
// Indices into the vector AccountAnswers returns.
enum Answer { kGuest, kAdminGroup, kAdministrator, kProtected, kStandard, kUsers };

// Skips instead of failing when the test cannot create accounts.
#define REQUIRE_ROOT() \
    if (::geteuid() != 0) GTEST_SKIP() << "making accounts needs root"

// Runs in the test process itself, as root, without a child.
TEST_F(HostEnvTest, RootIsTheBuiltInAdministrator) {
    REQUIRE_ROOT();
    const auto answers = AccountAnswers();
    // Root is the built-in Administrator, so it counts as an administrator but not as a protected
    // one.
    EXPECT_EQ(answers[kAdministrator], 1);
    EXPECT_EQ(answers[kAdminGroup], 1);
    EXPECT_EQ(answers[kProtected], 0);
    EXPECT_EQ(answers[kStandard], 0);
    EXPECT_EQ(answers[kGuest], 0);
    EXPECT_EQ(answers[kUsers], 1);
}

TEST_F(HostEnvTest, GuestsDependOnTheWindowsVersion) {
    REQUIRE_ROOT();
    // A fresh group name keeps repeated runs from clashing; the machine setting makes it the guest
    // group.
    const std::string guestGroup = UniqueGroupName("htg");
    machine().WriteMachineSetting("guest-group", guestGroup);
    TemporaryAccount guest({guestGroup});
    TemporaryAccount user;
    // guest belongs to the guest group, user to no extra group.
    ASSERT_TRUE(guest.Made() && user.Made());
    PrepareMachineFor(guest);
    PrepareMachineFor(user);

    // Windows 6.0 (the default): membership of Guests.
    auto answers = RunInChild(AccountAnswers, &guest);
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ((*answers)[kGuest], 1);
    EXPECT_EQ((*answers)[kStandard], 0);  // a guest's privilege level is not a user's
    answers = RunInChild(AccountAnswers, &user);
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ((*answers)[kGuest], 0);
    EXPECT_EQ((*answers)[kStandard], 1);
    EXPECT_EQ((*answers)[kAdministrator], 0);
    EXPECT_EQ((*answers)[kProtected], 0);  // a standard user outside Administrators

    // Windows 5.1: everyone outside Administrators.
    machine().WriteMachineSetting("winver", "5.1");
    answers = RunInChild(AccountAnswers, &user);
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ((*answers)[kGuest], 1);
    EXPECT_EQ(AccountAnswers()[kGuest], 0);  // root is an administrator
}

TEST_F(HostEnvTest, AnAdministratorOtherThanTheBuiltInOneIsProtected) {
    REQUIRE_ROOT();
    TemporaryAccount admin({"adm"});
    ASSERT_TRUE(admin.Made());
    PrepareMachineFor(admin);
    const auto answers = RunInChild(AccountAnswers, &admin);
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ((*answers)[kAdminGroup], 1);
    EXPECT_EQ((*answers)[kAdministrator], 0);
    EXPECT_EQ((*answers)[kProtected], 1);
    EXPECT_EQ((*answers)[kStandard], 0);
}

// Root prepares machine-wide state, then a plain user tries machine writes in a child; only the
// suite key may change.
TEST_F(HostEnvTest, MachineWritesOfOtherAccountsStayInsideTheSuiteKey) {
    REQUIRE_ROOT();
    MakeRunKey();
    testing::WriteFileBytes(ProductFolder() / "Icon" / "psdDrive.ico", "icon");
    TemporaryAccount user;
    ASSERT_TRUE(user.Made());
    PrepareMachineFor(user);
    // Root's own Run value, whose survival is checked at the end.
    SetString(Root::kLocalMachine, kRunKey, u"Tarvos Loader",
              u"C:\\P\\x86\\TRVDeamon.exe 1 nowhere");
    const auto answers = RunInChild(
        [] {
            // The user's own suite key, as the initialisation would have made it.
            registry::Key key;
            registry::Key::Create(Root::kCurrentUser, kSuiteKey, registry::kAllAccess, key);
            key.SetString(u"sSystemDir", kProductFolder);
            // Prefilled so the test can tell whether the call wrote into the buffer.
            char16_t path[260] = u"untouched";
            const int32_t discarded = HT_GetTempPSDDiskFilePathW(path);
            return std::vector<int64_t>{
                HT_WriteINIFileW(18, u"7"),          // machine suite: opened
                HT_WriteINIFileW(14, u"C:\\x.exe"),  // Run key: root's
                HT_AddAppsToFirewallAuthenticatedAppsListW(u"C:\\a.exe"),
                HT_SetPSDDriveIconW(u"E", 1),
                HT_WriteINIFileW(1, u"0"),  // the user's own key
                discarded,
                path[0] == u'u' ? 1 : 0,
            };
        },
        &user);
    ASSERT_TRUE(answers.has_value());
    // Item 18 goes to the machine suite key and succeeds; the Run key and the firewall list are
    // refused.
    EXPECT_EQ((*answers)[0], HT_OK);
    EXPECT_EQ((*answers)[1], HT_E_ACCESS);
    EXPECT_EQ((*answers)[2], HT_E_ACCESS);
    // The drive icon call answers 1 or 0 instead of a status; 0 here means nothing was changed.
    EXPECT_EQ((*answers)[3], 0);
    EXPECT_EQ((*answers)[4], HT_OK);
    // A pending path that is no path is not handed out, and the failed discard is reported.
    EXPECT_EQ((*answers)[5], HT_E_ACCESS);
    EXPECT_EQ((*answers)[6], 1);
    // The user's write through item 18 is visible from root in the machine suite key.
    EXPECT_EQ(GetString(Root::kLocalMachine, kSuiteKey, u"sPSDStatus"), u"7");
    EXPECT_EQ(GetString(Root::kLocalMachine, kRunKey, u"Tarvos Loader"),
              u"C:\\P\\x86\\TRVDeamon.exe 1 nowhere");
}

// Needs no root; without the value the query fails and leaves the flag as it was.
TEST_F(HostEnvTest, UacIsReadFromThePolicyKey) {
    int32_t flag = -1;
    EXPECT_EQ(IsUACEnable(&flag), HT_E_NOT_FOUND);
    EXPECT_EQ(flag, -1);
    SetDword(Root::kLocalMachine, kPolicies, u"EnableLUA", 1);
    EXPECT_EQ(IsUACEnable(&flag), HT_OK);
    EXPECT_EQ(flag, 1);
    SetDword(Root::kLocalMachine, kPolicies, u"EnableLUA", 0);
    EXPECT_EQ(IsUACEnable(&flag), HT_OK);
    EXPECT_EQ(flag, 0);
}

TEST_F(HostEnvTest, UacCombinationsForAdministratorsAndStandardUsers) {
    REQUIRE_ROOT();
    TemporaryAccount user;
    ASSERT_TRUE(user.Made());
    PrepareMachineFor(user);
    const auto ask = [] {
        return std::vector<int64_t>{Flag(IsUACOffAndStandardUser), Flag(IsUACOffAndNotAdminUser)};
    };
    // Without the policy value the inner query's status comes through, except where the answer
    // does not need it (root is no standard user and is an administrator).
    auto answers = RunInChild(ask, &user);
    ASSERT_TRUE(answers.has_value());
    // A standard user's answers depend on the policy, so the missing value's status shows through
    // Flag as -1000 minus the status.
    EXPECT_EQ((*answers)[0], -1000 - HT_E_NOT_FOUND);
    EXPECT_EQ((*answers)[1], -1000 - HT_E_NOT_FOUND);
    // Root runs in this process and needs no policy value for either answer.
    EXPECT_EQ(ask(), (std::vector<int64_t>{0, 0}));

    SetDword(Root::kLocalMachine, kPolicies, u"EnableLUA", 0);
    answers = RunInChild(ask, &user);
    ASSERT_TRUE(answers.has_value());
    // UAC off and a standard user: both combinations hold.
    EXPECT_EQ(*answers, (std::vector<int64_t>{1, 1}));
    SetDword(Root::kLocalMachine, kPolicies, u"EnableLUA", 1);
    answers = RunInChild(ask, &user);
    ASSERT_TRUE(answers.has_value());
    // With UAC on, neither combination holds.
    EXPECT_EQ(*answers, (std::vector<int64_t>{0, 0}));
}

TEST_F(HostEnvTest, ElevationAndGroupQueriesAnswer) {
    // Each query answers 0 or 1 and rejects a null output pointer.
    for (auto query :
         {HT_IsRunningElevated, HT_IsInteractiveGroup, HT_IsServiceGroup, HT_IsUsersGroup}) {
        int32_t flag = -1;
        EXPECT_EQ(query(&flag), HT_OK);
        EXPECT_TRUE(flag == 0 || flag == 1);
        EXPECT_EQ(query(nullptr), HT_E_INVALID);
    }
    const int32_t console = HT_IsRunningOnPhysicalConsole();
    EXPECT_TRUE(console == 0 || console == 1);
}

// The machine's console session is read from a file under the machine root; matching the current
// session means the physical console.
TEST_F(HostEnvTest, TheConsoleSessionIsTheMachinesActiveOne) {
    testing::WriteFileBytes(machine().root() / "console-session",
                            std::to_string(platform::CurrentSessionId()));
    EXPECT_EQ(HT_IsRunningOnPhysicalConsole(), 1);
    testing::WriteFileBytes(machine().root() / "console-session",
                            std::to_string(platform::CurrentSessionId() + 1));
    EXPECT_EQ(HT_IsRunningOnPhysicalConsole(), 0);
}

TEST(WindowsVersion, FamilyAndServicePack) {
    struct Case {
        const char* winver;
        const char* servicePack;
        int32_t family;
        int32_t xpSp1OrLater;
    };
    // Each row maps winver and service pack to a family and the XP SP1-or-later flag; the null row
    // writes no settings, and the machine then answers as Vista.
    const Case cases[] = {
        {"5.1", "0", HT_FAMILY_XP, 0},          {"5.1", "1", HT_FAMILY_XP, 1},
        {"5.1", "3", HT_FAMILY_XP, 1},          {"5.0", "4", HT_FAMILY_OTHER, 0},
        {"6.0", "0", HT_FAMILY_VISTA, 1},       {"6.0", "2", HT_FAMILY_VISTA, 1},
        {"6.1", "1", HT_FAMILY_OTHER, 1},       {"5.2", "0", HT_FAMILY_OTHER, 1},
        {nullptr, nullptr, HT_FAMILY_VISTA, 1},
    };
    for (const Case& c : cases) {
        // A fresh machine root per case keeps one case's settings out of the next.
        testing::TempMachineRoot machine;
        if (c.winver != nullptr) {
            machine.WriteMachineSetting("winver", c.winver);
            machine.WriteMachineSetting("servicepack", c.servicePack);
        }
        SCOPED_TRACE(c.winver == nullptr ? "default" : c.winver);
        EXPECT_EQ(GetWinFamily(), c.family);
        int32_t flag = -1;
        EXPECT_EQ(HT_ISWinXPSP1orLater(&flag), HT_OK);
        EXPECT_EQ(flag, c.xpSp1OrLater);
    }
}

TEST_F(HostEnvTest, UsbQueryNeedsAKnownDrive) {
    int32_t flag = -1;
    // Upper- and lower-case letters name the same drive.
    EXPECT_EQ(HT_ISUSB_FixHardDisk(u'C', &flag), HT_OK);
    EXPECT_EQ(flag, 0);  // a folder of the machine root is on no USB disk here
    flag = -1;
    EXPECT_EQ(HT_ISUSB_FixHardDisk(u'c', &flag), HT_OK);
    EXPECT_EQ(flag, 0);
    // An unknown letter and a non-letter are both invalid.
    EXPECT_EQ(HT_ISUSB_FixHardDisk(u'Q', &flag), HT_E_INVALID);
    EXPECT_EQ(HT_ISUSB_FixHardDisk(u'?', &flag), HT_E_INVALID);
    EXPECT_EQ(HT_ISUSB_FixHardDisk(u'C', nullptr), HT_E_INVALID);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
