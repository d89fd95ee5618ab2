// The drive record's configuration and status: image path, auth key, capacity, drive letter and
// the settings mirror.
#include <filesystem>
#include <string>
#include <vector>

#include "auth_key.h"
#include "device_paths.h"
#include "drive_log.h"
#include "image_files.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "psd_device.h"
#include "settings_mirror.h"
#include "vdisk_library.h"

namespace tarvos::drivemgr {
namespace {

constexpr uint64_t kMB = 1024 * 1024;
constexpr size_t kMaxPath = 260;
constexpr size_t kHeaderBufferSize = 2256;
constexpr int32_t kHeaderRequestSize = 2;

}  // namespace

std::u16string WindowsUserName() {
    return platform::CurrentAccount().name;
}

CPSDDevice::CPSDDevice(int32_t diskIndex)
    : info_(diskIndex),
      worker_(diskIndex, CPSDWorker::kDefaultFlags, &info_),
      accountClass_(ClassifyAccount()) {}

// The setting is used when it is present and non-empty; otherwise the database row for the current
// Windows user supplies the path. Either way at most 260 characters are kept, and an empty result
// means no image is recorded.
std::u16string CPSDDevice::GetImagePath() {
    if (auto path = ReadSetting(kItemImagePath); path && !path->empty()) {
        return path->substr(0, kMaxPath);
    }
    return database_.SelectImagePath(WindowsUserName()).substr(0, kMaxPath);
}

bool CPSDDevice::SetImagePath(std::u16string_view path) {
    // A failed setting write returns before the database is touched, and the database update's own
    // result is ignored, so true means only that the setting was written.
    if (WriteSetting(kItemImagePath, path) != 0) return false;
    SecurityDiskValues values;
    values.imgPath = path;
    database_.Update(kColImgPath, values, WindowsUserName());
    return true;
}

void CPSDDevice::UpdatePSDAuthKey() {
    DeriveAuthKey(info_.authKey);
    info_.keyLength = kAuthKeyLength;
}

uint64_t CPSDDevice::CapacityFromHeader() {
    // A missing image file reads as capacity 0, and the drive library is not asked.
    if (!WinFileExists(info_.imagePath)) return 0;
    std::vector<uint8_t> header(kHeaderBufferSize, 0);
    uint32_t value = 10;
    const std::string path = platform::WideToAnsi(info_.imagePath);
    const int32_t result = VDiskLibrary::Get().readDiskFileHeader(path.c_str(), kHeaderRequestSize,
                                                                  header.data(), &value);
    if (result != 0) {
        LogLine("CPSDDevice::CapacityFromHeader VIZUV_ReadDiskFileHeader failed, " +
                std::to_string(result));
        return 0;
    }
    uint64_t size = 0;
    // The first eight header bytes hold the size in bytes, least significant first. For example,
    // 1,073,741,824 bytes give 1024 MB, and subtracting the 20 MB overhead reports 1004 MB; images
    // of 20 MB or less report 0.
    for (size_t i = 0; i < sizeof size; ++i)
        size |= uint64_t(header[i]) << (8 * i);
    const uint64_t megabytes = size / kMB;
    return megabytes > kImageOverheadMB ? megabytes - kImageOverheadMB : 0;
}

void CPSDDevice::RefreshPSDInfo(bool updateRegistry) {
    info_.imagePath = GetImagePath();
    // With no recorded image the other fields keep their earlier values and nothing is mirrored.
    if (info_.imagePath.empty()) return;
    UpdatePSDAuthKey();
    info_.volumeLabel = kVolumeLabel;
    info_.capacity = CapacityFromHeader();
    const char16_t letter = worker_.QueryDriveLetter();
    // A value the library returns that is not a drive letter counts as none, which also makes the
    // status hidden.
    info_.driveLetter = IsDriveLetter(letter) ? letter : 0;
    info_.status = info_.driveLetter != 0 ? kStatusShown : kStatusHidden;
    // Only disk 0 is mirrored to the settings, and only when the caller asks; the used-space
    // refresh runs every time but does nothing for other disks.
    if (updateRegistry && DiskIndex() == 0) UpdatePSDInfoToRegistry();
    RefreshUsedSpace();
}

void CPSDDevice::UpdatePSDInfoToRegistry() {
    const std::u16string letter =
        info_.driveLetter != 0 ? std::u16string(1, info_.driveLetter) : std::u16string();
    WriteSetting(kItemLetter, letter);
    WriteSettingNumber(kItemCapacity, int64_t(info_.capacity));
    WriteSettingNumber(kItemStatus, info_.status);
    WriteSettingNumber(kItemRealCapacity, int64_t(info_.total));
}

void CPSDDevice::RefreshUsedSpace() {
    // The volume is measured only while it is not in the user's hands.
    if (DiskIndex() != 0 || info_.driveLetter != 0) return;
    try {
        std::error_code ec;
        const auto space = std::filesystem::space(DeviceHostPath(kVolumeRoot), ec);
        if (ec) {
            LogLine("CPSDDevice::RefreshUsedSpace failed, system error " +
                    std::to_string(platform::WinErrorFromErrno(ec.value())));
            return;
        }
        // Each figure is truncated to whole MB on its own, so free plus used can differ from total
        // by one: a capacity of 2048.5 MB with 512.7 MB available gives total 2048, free 512 and
        // used 1535.
        info_.free = space.available / kMB;
        info_.total = space.capacity / kMB;
        info_.used = (space.capacity - space.available) / kMB;
        WriteSettingNumber(kItemUsedSpace, int64_t(info_.used));
    } catch (const platform::SystemError& e) {
        LogLine("CPSDDevice::RefreshUsedSpace failed, system error " + std::to_string(e.code()));
    }
}

bool CPSDDevice::HasDriveLetter() {
    return IsDriveLetter(worker_.QueryDriveLetter());
}

bool CPSDDevice::RecordImageExists() const {
    return WinFileExists(info_.imagePath);
}

}  // namespace tarvos::drivemgr
