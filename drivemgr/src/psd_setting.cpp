/*
 * Refreshes disk 0's drive record into the settings and reads the Coffer's properties back from
 * them, with the numbers clamped to 32 bits.
 */
#include "psd_setting.h"

#include "drive_log.h"
#include "image_files.h"
#include "psd_device.h"
#include "settings_mirror.h"
#include "svx_exception.h"

namespace tarvos::drivemgr {
namespace {

constexpr int32_t kSvxSharingViolationCode = 6021;
constexpr int32_t kErrorSharingViolation = 32;

uint32_t Clamped(int64_t value) {
    // Negative numbers become 0 and anything above UINT32_MAX becomes UINT32_MAX; for example, -5
    // gives 0 and 5,000,000,000 gives 4,294,967,295.
    return value < 0 ? 0 : value > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(value);
}

}  // namespace

int32_t RefreshAllPSDInfoToRegistry() {
    try {
        CPSDDevice device(0);
        if (!WinFileExists(device.GetImagePath())) return 1;
        device.RefreshPSDInfo(true);
        return 0;
    } catch (const CSVXException& e) {
        LogLine("RefreshAllPSDInfoToRegistry: " + e.Text());
        // A sharing violation (code 6021 with API error 32) is only logged, while every other
        // CSVXException is also reported. Any exception makes the result 1.
        if (e.ApCode() != kSvxSharingViolationCode || e.ApiCode() != kErrorSharingViolation) {
            e.Report();
        }
    } catch (const std::exception& e) {
        LogLine(std::string("RefreshAllPSDInfoToRegistry: ") + e.what());
    }
    return 1;
}

int32_t GetPSDSetting(PSDSettingInternal& setting) {
    if (RefreshAllPSDInfoToRegistry() != 0) {
        setting = PSDSettingInternal{};
        return 1;
    }
    setting.timeout = Clamped(ReadSettingNumber(kItemTimeout));
    setting.capacity = Clamped(ReadSettingNumber(kItemCapacity));
    setting.used = Clamped(ReadSettingNumber(kItemUsedSpace));
    // Capacity is raised to the used figure, so used never exceeds it.
    if (setting.capacity < setting.used) setting.capacity = setting.used;
    CPSDDevice device(0);
    setting.imagePath = device.GetImagePath();
    setting.closed = 1;
    return 0;
}

}  // namespace tarvos::drivemgr
