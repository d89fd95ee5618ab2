// Usage tracking: the dotted item's value and when tracking is active.

#include "usage_tracking.h"

#include <gtest/gtest.h>

#include <optional>

#include "hostenv_fixture.h"
#include "platform/window_messages.h"

namespace tarvos::hostenv_tests {
namespace {

TEST(UsageTracking, ADottedItemIsOneValueHighByteFirst) {
    struct Case {
        std::u16string_view item;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {u"1.2.3.4", 0x01020304u},       {u"255.0.0.1", 0xFF000001u},
        {u"256.257.0.511", 0x000100FFu},  // each number modulo 256
        {u"1.2.3", std::nullopt},        {u"1.2.3.4.5", std::nullopt},
        {u"1.2.x.4", std::nullopt},      {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostenv::TrackingValueOf(c.item), c.value) << Narrow(c.item);
    }
}

// Tracking follows sPmmActive in the current-user root: absent or "0" is off, "1" is on.
TEST_F(HostEnvTest, TrackingIsActiveWhenItsSettingIsNonZero) {
    constexpr std::u16string_view kMarketing = u"SOFTWARE\\Qarnco Vinterra\\PlacementMarketing";
    EXPECT_FALSE(hostenv::IsTrackingActive());
    SetString(registry::Root::kCurrentUser, kMarketing, u"sPmmActive", u"1");
    EXPECT_TRUE(hostenv::IsTrackingActive());
    SetString(registry::Root::kCurrentUser, kMarketing, u"sPmmActive", u"0");
    EXPECT_FALSE(hostenv::IsTrackingActive());

    // With no tracker window to post to, reporting is quiet whatever it is given.
    SetString(registry::Root::kCurrentUser, kMarketing, u"sPmmActive", u"1");
    // None of these calls may fail, even with null or unparseable input, while no tracker window
    // exists.
    TrackUIClicksW(u"1.2.3.4");
    TrackUIClicksA("1.2.3.4");
    TrackUIClicksW(u"not an item");
    TrackUIClicksW(nullptr);
    TrackUIClicksA(nullptr);
}

TEST_F(HostEnvTest, AnItemReachesTheTrackerWindowOnlyWhileTrackingIsActive) {
    constexpr std::u16string_view kMarketing = u"SOFTWARE\\Qarnco Vinterra\\PlacementMarketing";
    // Looked up by its class and title; the bystander checks that other top-level windows are not
    // posted to.
    platform::TopLevelWindow tracker =
        platform::RegisterTopLevelWindow(u"wlTrackUIWC", u"wlTrackUI");
    platform::TopLevelWindow bystander = platform::RegisterTopLevelWindow(u"Bystander", u"");
    // Registered by name, so it has the same number the tracking code posts.
    const uint32_t message = platform::RegisterWindowMessage(u"WL_TRACKUI");

    SetString(registry::Root::kCurrentUser, kMarketing, u"sPmmActive", u"1");
    // Each call posts at once, so whatever it sent is waiting when it returns.
    struct Case {
        void (*track)();
        std::optional<int64_t> value;
    } const cases[] = {
        {[] { TrackUIClicksW(u"1.2.3.4"); }, 0x01020304},
        {[] { TrackUIClicksA("10.20.30.255"); }, 0x0A141EFF},
        {[] { TrackUIClicksW(u"not an item"); }, std::nullopt},
        {[] { TrackUIClicksW(u"1.2.3"); }, std::nullopt},
    };
    for (const Case& c : cases) {
        c.track();
        // An item that parses arrives as the registered message with wParam 0 and the packed value
        // as lParam. One that does not parse posts nothing.
        const auto received = tracker.Receive(0);
        ASSERT_EQ(received.has_value(), c.value.has_value());
        if (!received) continue;
        EXPECT_EQ(received->message, message);
        EXPECT_EQ(received->wParam, 0u);
        EXPECT_EQ(received->lParam, *c.value);
    }
    EXPECT_FALSE(bystander.Receive(0).has_value()) << "the item goes to the tracker alone";

    // With the setting back at "0", even a valid item posts nothing.
    SetString(registry::Root::kCurrentUser, kMarketing, u"sPmmActive", u"0");
    TrackUIClicksW(u"1.2.3.4");
    EXPECT_FALSE(tracker.Receive(0).has_value()) << "tracking is off";
}

}  // namespace
}  // namespace tarvos::hostenv_tests
