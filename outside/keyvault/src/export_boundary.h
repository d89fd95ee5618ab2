#pragma once
// The export boundary: no exception leaves the library; failures become status values.

#include <cstdint>

#include "platform/export_guard.h"
#include "vault_error.h"

namespace tarvos::vault {

inline void SetStatus(uint32_t* out, uint32_t value) {
    if (out != nullptr) *out = value;
}

// Runs body and returns RIZU_OK, or the status of what it threw.
template <typename Body>
uint32_t Guard(Body&& body) noexcept {
    return platform::GuardStatus(
        platform::FallbackStatuses<uint32_t>{RIZU_E_MEMORY, RIZU_E_UNEXPECTED},
        [&] {
            body();
            return uint32_t(RIZU_OK);
        },
        [](const VaultError& e) { return e.status(); });
}

}  // namespace tarvos::vault
