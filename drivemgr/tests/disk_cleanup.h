#pragma once
// What the tests over the real virtual-disk library need of the machine, and the cleanup that
// takes down whatever they left under a machine root, even after a failure.

#include <filesystem>
#include <string>

namespace tarvos::drivemgr_tests {

// Why the disks cannot be used on this machine (system account, /dev/fuse, a free loop device),
// or empty.
std::string MissingDiskSupport();

// The pid of the disk's volume server from the machine's disk state; 0 without one.
int VolumeServerPid(const std::filesystem::path& root, int disk);

// True once the process is gone (or a zombie), within a few seconds.
bool WaitUntilGone(int pid);

// Takes down every file system mount, loop device and volume server under the root: file
// systems first, then loop devices, then the servers and their mounts.
void ForceCleanDisks(const std::filesystem::path& root);

}  // namespace tarvos::drivemgr_tests
