#pragma once
// Inside the library failures travel as CipherError carrying the status the export returns.

#include <cstdint>
#include <exception>
#include <utility>

#include "platform/export_guard.h"

namespace tarvos::ciphercore {

class CipherError : public std::exception {
public:
    explicit CipherError(uint32_t status) : status_(status) {}
    uint32_t status() const noexcept { return status_; }
    const char* what() const noexcept override { return "cipher operation failed"; }

private:
    uint32_t status_;
};

[[noreturn]] inline void Fail(uint32_t status) {
    throw CipherError(status);
}

// Runs body, which returns a status; a CipherError becomes its status, anything else unexpected.
template <typename Body>
uint32_t StatusOf(Body&& body, uint32_t unexpected) noexcept {
    return platform::GuardStatus(platform::FallbackStatuses<uint32_t>{unexpected, unexpected},
                                 std::forward<Body>(body),
                                 [](const CipherError& e) { return e.status(); });
}

}  // namespace tarvos::ciphercore
