#pragma once
// Mounting the volume's ext4 file system on a folder, and taking mounts down.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvos::vdisk {

// Checks the ext4 file system of the block device with e2fsck, forced, repairing what it repairs
// unattended. Throws DiskError (disk corrupt) when damage is left.
void CheckExt4(const std::string& device);

// Mounts the ext4 file system of the block device on the folder (no set-user-id programs, no
// device files, no programs run from it, read-only after an error the kernel finds rather than
// what the volume asks for). Throws DiskError.
void MountExt4(const std::string& device, const std::filesystem::path& folder);

// Takes down whatever is mounted on the folder. When files are still held open there, the mount
// is detached from the tree and goes when they are closed. Nothing mounted is no failure.
void UnmountFolder(const std::filesystem::path& folder);

// The mount folders at or below the folder, deepest first (from /proc/self/mountinfo).
std::vector<std::filesystem::path> MountsUnder(const std::filesystem::path& folder);

}  // namespace tarvos::vdisk
