/*
 * Checks the platform-information utilities against the machine they run on. These are the version
 * number derived from the winver setting, the account list together with the caller's SID, and the
 * caller's administrator and guest groups. Each test makes its own ProductMachine, so settings
 * from one case do not reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/accounts.h"
#include "platform/text.h"
#include "produtil/win_account_info_utility.h"
#include "produtil/win_os_info_utility.h"
#include "produtil/win_privilege_utility.h"
#include "test_support.h"

namespace produtil_tests {
namespace {

TEST(WinOSInfo, VersionNumbersOfTheMachineSetting) {
    struct Case {
        const char* winver;
        int number;
    };
    // Some versions share a number: 5.1 and 5.2 both give 8, and 10.0 and 11.0 both give 13.
    const Case cases[] = {{"4.0", 6},  {"5.0", 7},  {"5.1", 8},  {"5.2", 8},   {"6.0", 9},
                          {"6.1", 10}, {"6.2", 11}, {"6.3", 12}, {"10.0", 13}, {"11.0", 13}};
    for (const auto& c : cases) {
        // Building the machine inside the loop drops the previous case's winver before the next
        // one is written.
        ProductMachine machine;
        machine.root().WriteMachineSetting("winver", c.winver);
        EXPECT_EQ(WinOSInfoUtility::GetVersion(), c.number) << c.winver;
    }
    ProductMachine unset;
    // With no winver written, the version reads 9, the same as for 6.0.
    EXPECT_EQ(WinOSInfoUtility::GetVersion(), 9) << "the machine's default is 6.0";
}

TEST(WinAccountInfo, ListsTheMachinesAccountsWithTheCaller) {
    ProductMachine machine;
    const WinAccountInfoUtility accounts;
    const std::u16string self = WinAccountInfoUtility::GetCurrentAccountSID();
    EXPECT_EQ(self, tarvos::platform::Utf8ToWide(tarvos::platform::CurrentAccount().sid));
    ASSERT_GT(accounts.GetAccountCount(), 0u);
    bool found = false;
    for (size_t i = 0; i < accounts.GetAccountCount(); ++i) {
        EXPECT_FALSE(accounts.GetAccountSID(i).empty());
        EXPECT_FALSE(accounts.GetAccountName(i).empty());
        found = found || accounts.GetAccountSID(i) == self;
    }
    // Root is always listed; another caller is when it is an interactive account.
    if (::geteuid() == 0) {
        EXPECT_TRUE(found);
    }
    // An index one past the last account answers an empty SID instead of failing.
    EXPECT_EQ(accounts.GetAccountSID(accounts.GetAccountCount()), u"");
}

TEST(WinPrivilege, GroupsOfTheCaller) {
    ProductMachine machine;
    const auto account = tarvos::platform::CurrentAccount();
    // Both answers must match the platform's own account record, whichever account runs the test.
    EXPECT_EQ(WinPrivilegeUtility::IsBuildinLocalAdminGroup(), account.administrator);
    EXPECT_EQ(WinPrivilegeUtility::IsGuestsGroup(), account.guest);
    if (::geteuid() == 0) {
        EXPECT_TRUE(WinPrivilegeUtility::IsBuildinLocalAdminGroup());
    }
}

}  // namespace
}  // namespace produtil_tests
