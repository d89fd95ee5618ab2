#pragma once
// The names a shown disk is reached by: a drive letter in the machine's drive table and the
// device names in the machine's device table ("devices" at the root, "<name> <folder>" a line),
// both kept under the disk lock.
//
// A shown disk takes the first letter from D: to Y: that the drive table does not list, mapped to
// the folder its file system is mounted on; hiding gives the letter back.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvos::vdisk {

// The device names of a disk: disk 0 is "trvPSDVDisk", disk 1 "trvPSDVDiskTemp".
std::string DeviceNameOf(int disk);

// Adds a free letter for the folder to the drive table; throws DiskError when none is free.
char16_t AssignDriveLetter(const std::filesystem::path& folder);
// Removes the letter when it still maps to that folder.
void ReleaseDriveLetter(char16_t letter, const std::filesystem::path& folder);

void SetDeviceName(const std::string& name, const std::filesystem::path& folder);
void RemoveDeviceName(const std::string& name);

}  // namespace tarvos::vdisk
