#pragma once
// Results of the disk library: the success codes its callers test for, and the failure that
// carries a system error code up to the exported boundary.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vdiskutil/status.h"

namespace tarvos::vdisk {

enum DiskResult : uint32_t {
    kDiskOk = VIZUV_OK,
    kDiskAlreadyMounted = VIZUV_ALREADY_MOUNTED,
    kDiskAlreadyInserted = VIZUV_ALREADY_INSERTED,
    kDiskInUse = VIZUV_IN_USE,
    kDiskNoMedia = VIZUV_NO_MEDIA,
};

// Failure codes beyond the platform's (win_error.h).
inline constexpr uint32_t kErrorNotReady = 21;
inline constexpr uint32_t kErrorGeneralFailure = 31;
inline constexpr uint32_t kErrorInvalidPassword = 86;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorServiceNotActive = 1062;
inline constexpr uint32_t kErrorDiskCorrupt = 1393;
inline constexpr uint32_t kErrorTimeout = 1460;

class DiskError : public std::runtime_error {
public:
    DiskError(uint32_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
    uint32_t code() const noexcept { return code_; }

private:
    uint32_t code_;
};

}  // namespace tarvos::vdisk
