#pragma once
// Facts about the machine that the suite tests: the Windows version it behaves as (machine setting
// "winver", default "6.0"; "5.1" selects the older code paths; service pack from "servicepack"),
// and each drive's type and file system (from the drive table).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/win_path.h"

namespace tarvos::platform {

// "winver" is "major.minor"; a setting that is not one counts as unset.
struct WindowsVersion {
    uint32_t major = 6;
    uint32_t minor = 0;
    uint32_t servicePackMajor = 2;
};
WindowsVersion GetWindowsVersion();

// How many processors this process may run on (its affinity mask, which also reflects a cgroup
// cpuset); at least 1.
uint32_t ProcessorsAvailable();

DriveType GetDriveType(char16_t letter);
// "NTFS", "FAT32", ...; nullopt when the drive is unknown or declares none.
std::optional<std::string> GetFileSystemName(char16_t letter);
// True when the drive's folder lies on a USB-attached block device; false when that is unknown
// (no such drive, a folder on no block device).
bool IsUsbDrive(char16_t letter);
// True when the block device deviceMajor:deviceMinor sits under a USB bus in the device tree of the
// sysfs mounted at sysfs (its /dev/block/<major>:<minor> link leads through a "usb..." folder).
bool IsUsbBlockDevice(uint32_t deviceMajor, uint32_t deviceMinor,
                      const std::filesystem::path& sysfs = "/sys");

}  // namespace tarvos::platform
