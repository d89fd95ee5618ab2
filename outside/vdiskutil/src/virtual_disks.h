#pragma once
// The steps on the machine's two virtual disks. A disk holds media while a volume server serves
// its image; it is open while a loop device sits on the server's volume, and shown while the
// volume's file system is mounted on the folder of a drive letter. Taking a disk down goes the
// other way: file system, loop device, server.
//
// Every step takes the disk lock, reads the disk's state, repairs a disk whose server died (its
// mounts and loop device are taken down and it holds no media) and writes the new state. The
// steps answer the DiskResult codes and throw DiskError or SystemError on failure.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vdisk_header/coffer_header.h"

namespace tarvos::vdisk {

// Serves the image on the disk. Answers kDiskOk, or `alreadyResult` when the disk serves that
// image already; another image on the disk is refused (busy), and so is an image that the other
// disk (or any other server) serves (sharing violation).
//
// `account` is the account the step is taken for when the system account acts on another's
// request: it may serve only an image it owns, and take down only a disk serving one (access
// denied otherwise). Without it the caller acts for itself.
uint32_t MountDisk(int disk, const std::filesystem::path& image, AuthKey authKey,
                   const std::string& label, uint32_t alreadyResult,
                   std::optional<uid_t> account = std::nullopt);
uint32_t OpenDisk(int disk);
uint32_t ShowDisk(int disk, const std::string& label);
uint32_t HideDisk(int disk);
uint32_t CloseDisk(int disk);
uint32_t UnmountDisk(int disk, std::optional<uid_t> account = std::nullopt);
uint32_t RemoveMedia(int disk, std::optional<uid_t> account = std::nullopt);

// Read-only questions any account may ask; they do not repair.
uint32_t CheckLockable(int disk, uint32_t& lockable);
bool IsDiskOpen(int disk);
char16_t DriveLetterOf(int disk);

}  // namespace tarvos::vdisk
