#pragma once
// What the machine knows about its two virtual disks, kept under the machine root so that every
// process sees the same disks: "vdisk/<disk>.state", "key=value" lines (the values octal-escaped,
// so that any path keeps to its line; files written before the escaping are read as they are),
// replaced atomically, readable by every account and written by the system account.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "unique_fd.h"

namespace tarvos::vdisk {

inline constexpr int kDiskCount = 2;

struct DiskState {
    std::filesystem::path image;       // the image being served (its media)
    uid_t owner = 0;                   // the account that owns the image file
    int daemonPid = 0;                 // the volume server
    uint64_t daemonStartTime = 0;      // its start time (/proc/<pid>/stat), against pid reuse
    std::filesystem::path fuseMount;   // where the server's "volume" file lives
    std::string loopDevice;            // "/dev/loopN" while the disk is open, else empty
    std::filesystem::path mountPoint;  // the file system's folder while open, else empty
    char16_t letter = 0;               // the drive letter while shown, else 0
    std::string label;

    bool open() const { return !loopDevice.empty(); }
    bool shown() const { return letter != 0; }
};

// "<root>/vdisk".
std::filesystem::path DiskFolder();
// Makes "<root>/vdisk" (readable by every account) when it is missing.
void EnsureDiskFolder();
// "<root>/vdisk/<disk>": the server's mount and the file system's folder live below.
std::filesystem::path DiskWorkFolder(int disk);

// nullopt when the disk has no state (no media).
std::optional<DiskState> LoadDiskState(int disk);
void SaveDiskState(int disk, const DiskState& state);
void ClearDiskState(int disk);

// Serialises the changes to the disks between the processes (and threads) of the machine.
class DiskLock {
public:
    DiskLock();

private:
    UniqueFd file_;
};

}  // namespace tarvos::vdisk
