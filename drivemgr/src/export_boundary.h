#pragma once
// The exported boundary of DriveMgr: no exception leaves the library. Each export answers a fixed
// failure of its own when something throws, and the log says what happened and in which export.

#include <cstdint>
#include <exception>
#include <string>

#include "drive_log.h"
#include "platform/export_guard.h"
#include "svx_exception.h"

namespace tarvos::drivemgr {

// Runs an export's body; a failure is logged under the export's name and answered `failure`.
template <typename Body>
int32_t Guarded(const char* name, int32_t failure, Body&& body) noexcept {
    bool answered = false;
    const int32_t result = platform::GuardStatus(
        platform::FallbackStatuses<int32_t>{failure, failure},
        [&] {
            const int32_t answer = body();
            answered = true;
            return answer;
        },
        [&](const CSVXException& e) {
            LogLine(e.Text());
            return failure;
        },
        [&](const std::exception& e) {
            LogLine(std::string(name) + ": " + e.what());
            return failure;
        });
    if (!answered) LogLine(std::string("Exception happens in ") + name + "!!!");
    return result;
}

}  // namespace tarvos::drivemgr
