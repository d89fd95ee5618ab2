#pragma once
// The devices of the two disks as DriveMgr names them, and their host folders.
//
// "\\.\trvPSDVDisk\" (free space) and "\\?\trvpsdvdisk\..." (files) name the Coffer's volume,
// "\\?\trvpsdvdiskTemp\..." the temporary image's. The platform's path mapping takes them to the
// volumes' folders; the environment variable TARVOS_DRIVEMGR_DEVICE_FOLDER (for tests) maps them
// to "<folder>/trvPSDVDisk" and "<folder>/trvPSDVDiskTemp" instead.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvos::drivemgr {

inline constexpr char16_t kVolumeRoot[] = u"\\\\.\\trvPSDVDisk\\";
inline constexpr char16_t kVolumeEnumerationRoot[] = u"\\\\.\\trvPSDVDisk";
inline constexpr char16_t kSourceDevice[] = u"\\\\?\\trvpsdvdisk";
inline constexpr char16_t kTempDevice[] = u"\\\\?\\trvpsdvdiskTemp";

// Raises platform::SystemError when the path cannot be mapped.
std::filesystem::path DeviceHostPath(std::u16string_view devicePath);

}  // namespace tarvos::drivemgr
