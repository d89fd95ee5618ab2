#pragma once
// Mounting the volume's ext4 file system on a folder, and taking mounts down.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvos::vdisk {

// Mounts the ext4 file system of the block device on the folder (no set-user-id programs, no
// device files). Throws DiskError.
void MountExt4(const std::string& device, const std::filesystem::path& folder);

// Takes down whatever is mounted on the folder. When files are still held open there, the mount
// is detached from the tree and goes when they are closed. Nothing mounted is no failure.
void UnmountFolder(const std::filesystem::path& folder);

// The mount folders at or below the folder, deepest first (from /proc/self/mountinfo).
std::vector<std::filesystem::path> MountsUnder(const std::filesystem::path& folder);

}  // namespace tarvos::vdisk
