#pragma once
// The export boundary: no exception leaves the library.

#include <cstdint>
#include <utility>

#include "error.h"
#include "hostenv/status.h"
#include "platform/export_guard.h"
#include "platform/win_error.h"

namespace tarvos::hostenv {

// Runs body, which returns a status; failures become their status.
template <typename Body>
int32_t GuardStatus(Body&& body) noexcept {
    return platform::GuardStatus(
        platform::FallbackStatuses<int32_t>{HT_E_BUFFER, HT_E_GENERAL}, std::forward<Body>(body),
        [](const HostError& e) { return e.status(); },
        [](const platform::SystemError& e) {
            const int32_t status = StatusFromSystemError(e.code());
            return status == HT_OK ? HT_E_GENERAL : status;
        });
}

// Runs body, which returns an answer; any failure answers `onFailure`.
template <typename T, typename Body>
T GuardAnswer(T onFailure, Body&& body) noexcept {
    return platform::GuardStatus(platform::FallbackStatuses<T>{onFailure, onFailure},
                                 std::forward<Body>(body));
}

template <typename T>
void SetOut(T* out, T value) {
    if (out != nullptr) *out = value;
}

}  // namespace tarvos::hostenv
