#pragma once
// The exported boundary of the vendor's libraries: no exception leaves them. Each library answers
// one failure status of its own for anything that throws.

#include <cstdint>
#include <utility>

#include "platform/export_guard.h"

namespace tarvos::fpvendor {

// Runs an export's body, which returns a status; a failure answers `failure`.
template <typename Body>
int32_t Guarded(int32_t failure, Body&& body) noexcept {
    return platform::GuardStatus(platform::FallbackStatuses<int32_t>{failure, failure},
                                 std::forward<Body>(body));
}

}  // namespace tarvos::fpvendor
