/*
 * Tests SingletonUtility, which holds a named marker while the object lives and reports through
 * IsExist whether another holder had it first. Per-account markers carry the caller's SID and
 * machine-wide ones do not, so the two never collide. A marker held by a killed process is freed
 * along with it.
 */
#include "produtil/singleton_utility.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <optional>

#include "produtil/exception_utility.h"
#include "produtil/win_account_info_utility.h"
#include "test_support.h"

namespace produtil_tests {
namespace {

class Singleton : public ::testing::Test {
protected:
    ProductMachine machine_;
};

TEST_F(Singleton, HeldWhileTheObjectLives) {
    std::optional<SingletonUtility> first;
    first.emplace(u"MgrConsole.exe", true);
    // The first holder finds no earlier one. A second object of the same name, even in the same
    // process, sees the marker taken.
    EXPECT_FALSE(first->IsExist());
    {
        SingletonUtility second(u"MgrConsole.exe", true);
        EXPECT_TRUE(second.IsExist());
        SingletonUtility other(u"CryptorApp.exe", true);
        EXPECT_FALSE(other.IsExist());
    }
    // Destroying the first holder releases the marker, so a later object is first again.
    first.reset();
    SingletonUtility third(u"MgrConsole.exe", true);
    EXPECT_FALSE(third.IsExist());
}

TEST_F(Singleton, AccountMarkersAreTheAccounts) {
    const std::u16string sid = WinAccountInfoUtility::GetCurrentAccountSID();
    // An account marker is the SID, a backslash and the name. A "Global\" prefix stays in front of
    // the SID.
    EXPECT_EQ(SingletonUtility::MarkerName(u"MgrConsole.exe", true), sid + u"\\MgrConsole.exe");
    EXPECT_EQ(SingletonUtility::MarkerName(u"Global\\X", true), u"Global\\" + sid + u"\\X");
    EXPECT_EQ(SingletonUtility::MarkerName(u"MgrConsole.exe", false), u"MgrConsole.exe");
    SingletonUtility mine(u"{3EB60310-ABD6-40da-A838-7423595A2552}", true);
    SingletonUtility machineWide(u"{3EB60310-ABD6-40da-A838-7423595A2552}", false);
    EXPECT_FALSE(mine.IsExist());
    EXPECT_FALSE(machineWide.IsExist()) << "a different marker";
    // An empty name throws ExceptionUtility instead of making a marker.
    EXPECT_THROW(SingletonUtility(u"", true), ExceptionUtility);
}

TEST_F(Singleton, KilledHolderFreesTheMarker) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ForkChild([&] {
        SingletonUtility marker(u"DriveProxy.exe", true);
        const char held = marker.IsExist() ? 'n' : 'y';
        // The child sends 'y' over the pipe once it holds the marker. It then sleeps in pause,
        // keeping the marker until it is killed.
        if (::write(ready[1], &held, 1) != 1) return 1;
        for (;;)
            ::pause();
    });
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(held, 'y');
    EXPECT_TRUE(SingletonUtility(u"DriveProxy.exe", true).IsExist());
    ::kill(holder, SIGKILL);
    // The killed child's status is 128 plus the signal number. The marker is checked again only
    // after the child is reaped.
    EXPECT_EQ(WaitChild(holder), 128 + SIGKILL);
    EXPECT_FALSE(SingletonUtility(u"DriveProxy.exe", true).IsExist());
}

}  // namespace
}  // namespace produtil_tests
