#pragma once
// Failures inside the library travel as BulkError and become a status at the export boundary.

#include <cstdint>
#include <utility>

#include "bulkcipher/bulkcipher.h"
#include "platform/export_guard.h"

namespace tarvos::bulkcipher {

class BulkError {
public:
    explicit BulkError(int32_t status) : status_(status) {}
    int32_t status() const { return status_; }

private:
    int32_t status_;
};

[[noreturn]] inline void Fail(int32_t status) {
    throw BulkError(status);
}

// Runs body and returns its status, or the status of what it threw; nothing leaves the library.
template <typename Body>
int32_t Guard(Body&& body) noexcept {
    return platform::GuardStatus(
        platform::FallbackStatuses<int32_t>{BC_E_UNEXPECTED, BC_E_UNEXPECTED},
        std::forward<Body>(body), [](const BulkError& e) { return e.status(); });
}

}  // namespace tarvos::bulkcipher
