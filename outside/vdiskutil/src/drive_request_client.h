#pragma once
// Drive requests posted to the ticket service, for callers that may not attach or mount disks
// themselves: the service's request block "Global\VNXSvrShareMem" and its event
// "Global\VNXVDiskUtilEvent".

#include <cstdint>

namespace tarvos::vdisk {

enum class DriveCommand : uint32_t { kOpen = 1, kClose = 2, kHide = 3, kShow = 4 };

// Posts the command for the disk (with the show command's 16-byte parameter block, the label) and
// waits for the service's result. Throws DiskError: service not active when the service offers no
// requests, time-out when it does not answer.
uint32_t PostDriveRequest(DriveCommand command, int disk, const char* showLabel);

}  // namespace tarvos::vdisk
