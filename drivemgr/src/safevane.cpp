/*
 * Broadcasts the registered Safevane message; a SystemError from registering or sending is caught
 * and only logged.
 */
#include "safevane.h"

#include <string>

#include "drive_log.h"
#include "platform/win_error.h"
#include "platform/window_messages.h"

namespace tarvos::drivemgr {

void BroadcastSafevane() {
    constexpr uint64_t kParameter = 120;
    try {
        const uint32_t message = platform::RegisterWindowMessage(u"Safevane");
        platform::BroadcastMessage(message, kParameter, int64_t(kParameter));
    } catch (const platform::SystemError& e) {
        LogLine(std::string("Safevane broadcast failed: ") + e.what());
    }
}

}  // namespace tarvos::drivemgr
