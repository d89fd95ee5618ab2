#pragma once
// Windows paths over the machine root.
//
// The drive table ("drives" at the root) maps letters to host folders, one drive a line:
//     C: drive_c            fixed NTFS
//     Z: /                  fixed
// A relative target is taken from the root. Type and file-system name are optional. Without a table
// C: is "drive_c" under the root and Z: is "/". Both '\' and '/' separate; an absolute POSIX path
// is accepted as it is; any other relative path is taken from the working folder.
//
// The device table ("devices" at the root) names the devices whose paths reach a folder, one a
// line, e.g. "trvPSDVDisk /var/lib/tarvos/vdisk/0/drive": "\\.\trvPSDVDisk\a\b" and
// "\\?\trvpsdvdisk\a\b" (names compared ignoring case) are then "a/b" in that folder. The disk
// library keeps the entries of the disks it shows.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::platform {

enum class DriveType {
    kUnknown = 0,
    kRemovable = 2,
    kFixed = 3,
    kRemote = 4,
    kCdRom = 5,
    kRamDisk = 6
};

struct Drive {
    char16_t letter = u'C';  // upper case
    std::filesystem::path target;
    DriveType type = DriveType::kFixed;
    std::string fileSystem;  // "NTFS", "FAT32", or empty when unknown
};

std::vector<Drive> DriveTable();
std::optional<Drive> FindDrive(char16_t letter);

// Maps a Windows path (UTF-16) to the host path it names. Throws SystemError
// (kErrorPathNotFound for an unmapped drive, kErrorInvalidName for a UNC path or a device the
// device table does not name).
std::filesystem::path ToHostPath(std::u16string_view windowsPath);

// The Windows form of a host path: the drive whose folder holds it (the longest match), with
// backslashes. A path no drive holds keeps its POSIX form.
std::u16string ToWindowsPath(const std::filesystem::path& hostPath);

// Splits a Windows path the way the C runtime's _wsplitpath does: drive ("C:"), directory (with
// its trailing separator), base name and extension (with its dot).
struct PathParts {
    std::u16string drive, directory, baseName, extension;
};
PathParts SplitPath(std::u16string_view path);

// The last component of a path, after the last '\' or '/'.
std::u16string_view FileNameOf(std::u16string_view path);

}  // namespace tarvos::platform
