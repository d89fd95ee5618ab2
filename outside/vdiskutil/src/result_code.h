#pragma once
// A step's failure as the result code the disk library answers with.

#include <cstdint>
#include <utility>

#include "disk_error.h"
#include "platform/export_guard.h"
#include "platform/win_error.h"

namespace tarvos::vdisk {

template <typename Step>
uint32_t ResultOf(Step&& step) noexcept {
    return platform::GuardStatus(
        platform::FallbackStatuses<uint32_t>{platform::kErrorNotEnoughMemory, kErrorGeneralFailure},
        std::forward<Step>(step), [](const DiskError& error) { return error.code(); },
        [](const platform::SystemError& error) { return error.code(); });
}

}  // namespace tarvos::vdisk
