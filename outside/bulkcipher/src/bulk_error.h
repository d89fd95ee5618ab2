#pragma once
// Failures inside the library travel as BulkError and become a status at the export boundary.

#include <cstdint>
#include <new>

#include "bulkcipher/bulkcipher.h"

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
    try {
        return body();
    } catch (const BulkError& e) {
        return e.status();
    } catch (const std::bad_alloc&) {
        return BC_E_UNEXPECTED;
    } catch (...) {
        return BC_E_UNEXPECTED;
    }
}

}  // namespace tarvos::bulkcipher
