#pragma once
// The export boundary: no exception leaves the library; statuses go to the caller's out-parameter.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "ciphercore/status.h"
#include "error.h"
#include "file_common.h"
#include "platform/export_guard.h"

namespace tarvos::ciphercore {

inline void SetStatus(uint32_t* status, uint32_t value) {
    if (status != nullptr) *status = value;
}

// Runs body, which returns a block; on failure sets the status and returns null.
template <typename Body>
auto GuardBlock(uint32_t* status, uint32_t unexpected, Body&& body) noexcept -> decltype(body()) {
    return platform::GuardDelivered(
        platform::FallbackStatuses<uint32_t>{unexpected, unexpected}, decltype(body())(nullptr),
        [status](uint32_t failure) { SetStatus(status, failure); }, std::forward<Body>(body),
        [](const CipherError& e) { return e.status(); });
}

// Copies bytes into a fresh zero-terminated block from the shared C heap; throws 5 when memory is
// short.
inline uint8_t* CopyToBlock(const uint8_t* data, size_t size, size_t minimumSize = 0) {
    uint8_t* block = AllocateBlock(std::max(size + 1, minimumSize));
    if (block == nullptr) Fail(ZUZA_E_MEMORY);
    if (size > 0) std::memcpy(block, data, size);
    return block;
}

}  // namespace tarvos::ciphercore
