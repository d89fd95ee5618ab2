#pragma once
// The Coffer's properties as the settings hold them after a refresh.

#include <cstdint>
#include <string>

namespace tarvos::drivemgr {

struct PSDSettingInternal {
    std::u16string reserved;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t timeout = 0;  // auto-lock minutes
    uint32_t closed = 0;
    std::u16string imagePath;
};

// Refreshes disk 0 into the settings: 0 when the image exists, else 1.
int32_t RefreshAllPSDInfoToRegistry();
// 0 when filled; 1 (fields cleared) when there is no Coffer.
int32_t GetPSDSetting(PSDSettingInternal& setting);

}  // namespace tarvos::drivemgr
