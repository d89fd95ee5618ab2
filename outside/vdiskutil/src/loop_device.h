#pragma once
// Loop devices over the volume file, through the kernel's loop control interface.

#include <filesystem>
#include <string>

namespace tarvos::vdisk {

// Attaches a free loop device to the file and returns its path ("/dev/loopN"). Throws DiskError.
std::string AttachLoopDevice(const std::filesystem::path& file);

// Detaches the loop device when it is still attached to that file (a device reused for another
// file is left alone). A device still in use detaches by itself once its last user lets go.
void DetachLoopDevice(const std::string& device, const std::filesystem::path& file);

// The file a loop device is attached to; empty when none.
std::filesystem::path LoopBackingFile(const std::string& device);

}  // namespace tarvos::vdisk
