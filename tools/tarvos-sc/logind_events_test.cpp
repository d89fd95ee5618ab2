// The bridge's reading of busctl's monitor lines. The bridge itself needs a system bus with logind
// and is not run here.

#include "logind_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/service_control.h"

namespace {

namespace p = tarvos::platform;
using tarvos::sc::EventOfMonitorLine;
using tarvos::sc::ServiceEvent;

// Builds a signal line in busctl's compact form, with fixed header fields. The arguments are
// spliced in unescaped, and the payload goes in as raw JSON, not as a string.
std::string Signal(const std::string& path, const std::string& interface, const std::string& member,
                   const std::string& payload) {
    return R"({"type":"signal","endian":"l","flags":1,"version":1,"cookie":12,)"
           R"("timestamp-realtime":1700000000000000,"sender":":1.4","path":")" +
           path + R"(","interface":")" + interface + R"(","member":")" + member +
           R"(","payload":)" + payload + "}";
}

// Table-driven test: each line is paired with the event it should produce, or with nullopt.
TEST(LogindEvents, SignalsBecomeControls) {
    struct Case {
        std::string line;
        std::optional<ServiceEvent> event;
    };
    const std::string session = "org.freedesktop.login1.Session";
    const std::string manager = "org.freedesktop.login1.Manager";
    const std::string managerPath = "/org/freedesktop/login1";
    // In "_312", "_31" decodes to '1' and is followed by a literal '2', giving session 12. In the
    // last case "_3" is too short for an escape and is not a number. The method_call line fails on
    // its type alone.
    const Case cases[] = {
        {Signal("/org/freedesktop/login1/session/_33", session, "Lock", R"({"type":"","data":[]})"),
         ServiceEvent{p::kServiceControlSessionChange, p::kWtsSessionLock, 3}},
        {Signal("/org/freedesktop/login1/session/_312", session, "Unlock",
                R"({"type":"","data":[]})"),
         ServiceEvent{p::kServiceControlSessionChange, p::kWtsSessionUnlock, 12}},
        {Signal(managerPath, manager, "SessionNew",
                R"({"type":"so","data":["7","/org/freedesktop/login1/session/_37"]})"),
         ServiceEvent{p::kServiceControlSessionChange, p::kWtsSessionLogon, 7}},
        {Signal(managerPath, manager, "PrepareForSleep", R"({"type":"b","data":[true]})"),
         ServiceEvent{p::kServiceControlPowerEvent, p::kPbtApmSuspend, 0}},
        {Signal(managerPath, manager, "PrepareForSleep", R"({"type":"b","data":[false]})"),
         ServiceEvent{p::kServiceControlPowerEvent, p::kPbtApmResumeAutomatic, 0}},
        // Sessions without a number (greeters, "c1") have no audit session: nothing to send.
        {Signal("/org/freedesktop/login1/session/c1", session, "Lock", R"({"type":"","data":[]})"),
         std::nullopt},
        {Signal(managerPath, manager, "SessionNew",
                R"({"type":"so","data":["c2","/org/freedesktop/login1/session/c2"]})"),
         std::nullopt},
        {Signal(managerPath, manager, "SessionRemoved",
                R"({"type":"so","data":["7","/org/freedesktop/login1/session/_37"]})"),
         std::nullopt},
        {R"({"type":"method_call","path":"/org/freedesktop/login1/session/_33","member":"Lock"})",
         std::nullopt},
        {"not json at all", std::nullopt},
        {Signal("/org/freedesktop/login1/session/_3", session, "Lock", R"({"type":"","data":[]})"),
         std::nullopt},
    };
    // Each failure message includes the offending line, so a failing case can be identified.
    for (const auto& c : cases) {
        const auto event = EventOfMonitorLine(c.line);
        // ASSERT stops the test when presence differs, so the field checks below never dereference
        // an empty optional.
        ASSERT_EQ(event.has_value(), c.event.has_value()) << c.line;
        // Cases expecting nullopt have nothing more to compare.
        if (!event) continue;
        EXPECT_EQ(event->control, c.event->control) << c.line;
        EXPECT_EQ(event->eventType, c.event->eventType) << c.line;
        EXPECT_EQ(event->sessionId, c.event->sessionId) << c.line;
    }
}

}  // namespace
