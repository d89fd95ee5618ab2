#pragma once
// Results of the disk library: the success codes its callers test for, and the failure that
// carries a system error code up to the exported boundary.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarvos::vdisk {

enum DiskResult : uint32_t {
    kDiskOk = 0,
    kDiskAlreadyMounted = 7014,   // mount: the image is served already; show: shown already
    kDiskAlreadyInserted = 7015,  // insert: the image is the disk's media already
    kDiskInUse = 7016,            // hide: not shown; unmount: the media must be removed first
    kDiskNoMedia = 7017,          // the disk holds no media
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
