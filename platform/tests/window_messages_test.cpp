/*
 * Checks registered window messages and top-level window messaging in the platform layer. Each
 * test runs against its own `TempMachineRoot` fixture. `RunInChild` runs a lambda in a forked
 * process and brings back the numbers it returns, so results can be compared across processes.
 * Windows created with `RegisterTopLevelWindow` are drained with `Receive`; a zero timeout checks
 * that nothing else is queued.
 */
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/accounts.h"
#include "platform/win_error.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace tarvos::platform {
namespace {

class WindowMessages : public ::testing::Test {
protected:
    testing::TempMachineRoot root_;
};

TEST_F(WindowMessages, SameNameGivesSameNumberAcrossProcesses) {
    const uint32_t safevane = RegisterWindowMessage(u"Safevane");
    EXPECT_GE(safevane, kFirstRegisteredMessage);
    EXPECT_LE(safevane, kLastRegisteredMessage);
    // Registration ignores case, so both spellings must yield one number inside the registered
    // range.
    EXPECT_EQ(RegisterWindowMessage(u"SAFEVANE"), safevane) << "names ignore case";
    const uint32_t other = RegisterWindowMessage(u"WL_TRACKUI");
    EXPECT_NE(other, safevane);

    // A second process registering the same names must get the same numbers, so the name table is
    // shared across processes and not per process.
    const auto fromChild = testing::RunInChild([] {
        return std::vector<int64_t>{RegisterWindowMessage(u"Safevane"),
                                    RegisterWindowMessage(u"WL_TRACKUI")};
    });
    ASSERT_TRUE(fromChild);
    EXPECT_EQ(fromChild->at(0), safevane);
    EXPECT_EQ(fromChild->at(1), other);
    // An empty name is refused with a thrown `SystemError` rather than given a number.
    EXPECT_THROW(RegisterWindowMessage(u""), SystemError);
}

TEST_F(WindowMessages, BroadcastReachesEveryWindowOfTheSession) {
    TopLevelWindow first = RegisterTopLevelWindow(u"_TRV_HIDDER_DLG_", u"Tray");
    TopLevelWindow second = RegisterTopLevelWindow(u"Console", u"Tarvos");
    ASSERT_TRUE(first.valid() && second.valid());
    EXPECT_EQ(first.className(), u"_TRV_HIDDER_DLG_");
    // `Receive(0)` returns an empty optional at once when the queue is empty.
    EXPECT_FALSE(first.Receive(0)) << "nothing sent yet";

    const uint32_t message = RegisterWindowMessage(u"Safevane");
    // The return value is the count of windows reached: both registered windows here.
    EXPECT_EQ(BroadcastMessage(message, 120, -120), 2u);
    for (TopLevelWindow* window : {&first, &second}) {
        const auto received = window->Receive(5000);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->message, message);
        EXPECT_EQ(received->wParam, 120u);
        EXPECT_EQ(received->lParam, -120);
        // A second `Receive` finding nothing shows each broadcast queues exactly one copy per
        // window.
        EXPECT_FALSE(window->Receive(0)) << "one broadcast, one message";
    }

    // A window that is gone no longer counts, and leaves nothing behind.
    second = TopLevelWindow();
    // After the second window is replaced by a default one, only the first is counted.
    EXPECT_EQ(BroadcastMessage(message, 1, 2), 1u);
}

TEST_F(WindowMessages, APostByClassAndTitleReachesOnlyThatWindow) {
    TopLevelWindow tracker = RegisterTopLevelWindow(u"wlTrackUIWC", u"wlTrackUI");
    TopLevelWindow sameClass = RegisterTopLevelWindow(u"wlTrackUIWC", u"Another");
    TopLevelWindow sameTitle = RegisterTopLevelWindow(u"Other", u"wlTrackUI");
    const uint32_t message = RegisterWindowMessage(u"WL_TRACKUI");
    // Both class and title are matched ignoring case, and only the window matching both gets the
    // message.
    EXPECT_TRUE(PostToTopLevelWindow(u"WLTRACKUIWC", u"wltrackui", message, 0, 0x01020304));
    const auto received = tracker.Receive(5000);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->message, message);
    EXPECT_EQ(received->wParam, 0u);
    EXPECT_EQ(received->lParam, 0x01020304);
    EXPECT_FALSE(tracker.Receive(0).has_value()) << "one post, one message";
    EXPECT_FALSE(sameClass.Receive(0).has_value());
    EXPECT_FALSE(sameTitle.Receive(0).has_value());

    // The title must match in full; a prefix of it finds no window.
    EXPECT_FALSE(PostToTopLevelWindow(u"wlTrackUIWC", u"wlTrack", message, 0, 1));
    tracker = TopLevelWindow();
    EXPECT_FALSE(PostToTopLevelWindow(u"wlTrackUIWC", u"wlTrackUI", message, 0, 1))
        << "the window is gone";
    // Once the exact match is gone, the post fails instead of falling back to a window of the same
    // class.
    EXPECT_FALSE(sameClass.Receive(0).has_value());
}

TEST_F(WindowMessages, ASessionMessageReachesOnlyTheWindowsOfThatSession) {
    TopLevelWindow window = RegisterTopLevelWindow(u"SessionWatcher", u"");
    const uint32_t session = CurrentSessionId();
    // A session other than the current one holds no windows here, so nothing is delivered.
    EXPECT_EQ(PostSessionMessage(session + 1, kWmWtsSessionChange, 7, session + 1), 0u);
    EXPECT_EQ(PostSessionMessage(session, kWmWtsSessionChange, 7, session), 1u);
    const auto received = window.Receive(1000);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->message, kWmWtsSessionChange);
    EXPECT_EQ(received->wParam, 7u);
    EXPECT_EQ(received->lParam, int64_t(session));
    EXPECT_FALSE(window.Receive(0).has_value());
}

TEST_F(WindowMessages, BroadcastFromAnotherProcess) {
    TopLevelWindow window = RegisterTopLevelWindow(u"Receiver", u"");
    // A broadcast sent from a child process is counted against and delivered to the parent's
    // window.
    const auto sent = testing::RunInChild(
        [] { return std::vector<int64_t>{int64_t(BroadcastMessage(0xC123, 7, 8))}; });
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->at(0), 1);
    const auto received = window.Receive(5000);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->message, 0xC123u);
}

}  // namespace
}  // namespace tarvos::platform
