#pragma once
// Reading logind's signals from the lines of "busctl monitor --json=short" and what each asks of a
// service.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvos::sc {

struct ServiceEvent {
    uint32_t control = 0;    // SESSIONCHANGE or POWEREVENT
    uint32_t eventType = 0;  // WTS_... or PBT_...
    uint32_t sessionId = 0;  // for SESSIONCHANGE
};

// The control a monitored message stands for: a session's Lock (7) and Unlock (8), the manager's
// SessionNew (5, logon) as SESSIONCHANGE with the session's number, PrepareForSleep true/false as
// POWEREVENT suspend (4) / resume (18). nullopt for every other message, and for sessions whose id
// is not a number (logind's "c1" and the like have no audit session).
std::optional<ServiceEvent> EventOfMonitorLine(std::string_view jsonLine);

}  // namespace tarvos::sc
