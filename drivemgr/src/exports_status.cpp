// The status exports: whether the Coffer is open, and its properties.
#include <algorithm>

#include "drive_log.h"
#include "drivemgr/drivemgr.h"
#include "export_boundary.h"
#include "psd_manager.h"
#include "psd_setting.h"
#include "svx_exception.h"
#include "vdisk_library.h"

using namespace tarvos::drivemgr;

DM_API int32_t GetCofferStatus(void) {
    const ExportTrace trace("GetCofferStatus");
    return Guarded("GetCofferStatus", DM_ANY_FAILURE, [] {
        CPSDManager manager(std::nullopt, kModeQuery);
        // Open or closed is decided only by whether the drive has a letter.
        return manager.Device().HasDriveLetter() ? DM_STATUS_OPEN : DM_STATUS_CLOSED;
    });
}

DM_API int32_t CofferProperties(PSDSetting* setting) {
    const ExportTrace trace("CofferProperties");
    // A null target fails at once. The result is built in a local copy and written only on
    // success, so a failed call leaves the caller's structure untouched.
    if (setting == nullptr) return DM_FAILED;
    return Guarded("CofferProperties", DM_FAILED, [&]() -> int32_t {
        PSDSettingInternal internal;
        if (GetPSDSetting(internal) != 0) {
            LogLine("CofferProperties::GetPSDSetting failed.");
            return DM_FAILED;
        }
        const char16_t letter = VDiskLibrary::Get().queryDriveLetter(0);
        PSDSetting filled{};
        // At most three reserved items and 259 image-path characters are copied. filled is
        // zero-initialised, so any room after them stays zero.
        std::copy_n(internal.reserved.begin(), std::min<size_t>(internal.reserved.size(), 3),
                    filled.reserved);
        filled.capacity = internal.capacity;
        filled.used = internal.used;
        filled.free = internal.capacity - internal.used;
        const size_t length = std::min<size_t>(internal.imagePath.size(), 259);
        std::copy_n(internal.imagePath.begin(), length, filled.imagePath);
        // A value that is not a drive letter counts as no letter, and no letter marks the Coffer
        // closed.
        filled.driveLetter = IsDriveLetter(letter) ? letter : 0;
        filled.closed = filled.driveLetter == 0 ? 1 : 0;
        *setting = filled;
        return DM_OK;
    });
}
