#pragma once
// The export boundary: no exception leaves the library; failures become status values.

#include <cstdint>
#include <new>

#include "vault_error.h"

namespace tarvos::vault {

inline void SetStatus(uint32_t* out, uint32_t value) {
    if (out != nullptr) *out = value;
}

// Runs body and returns RIZU_OK, or the status of what it threw.
template <typename Body>
uint32_t Guard(Body&& body) noexcept {
    try {
        body();
        return RIZU_OK;
    } catch (const VaultError& e) {
        return e.status();
    } catch (const std::bad_alloc&) {
        return RIZU_E_MEMORY;
    } catch (...) {
        return RIZU_E_UNEXPECTED;
    }
}

}  // namespace tarvos::vault
