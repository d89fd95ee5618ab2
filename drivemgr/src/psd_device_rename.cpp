// Putting an image in place under its final path.
#include "drive_log.h"
#include "hostenv/hostenv.h"
#include "image_files.h"
#include "psd_device.h"
#include "svx_exception.h"

namespace tarvos::drivemgr {

// The disk is detached and given the new index before the files change; when a step below throws,
// it stays detached under that index.
int32_t CPSDDevice::RenameDiskFile(std::u16string_view target, int32_t diskIndex) {
    DetachDisk();
    info_.diskIndex = diskIndex;
    worker_.SetDiskIndex(diskIndex);

    const auto targetHost = HostPathOf(target);
    const auto sourceHost = HostPathOf(info_.imagePath);
    if (targetHost.empty() || sourceHost.empty()) {
        throw CSVXException(kSvxImageFile, 3);  // ERROR_PATH_NOT_FOUND
    }
    uint32_t error = 0;
    // Any file already at the target is deleted before the move, and the error the retries report
    // becomes the exception's detail.
    if (!DeleteWithRetries(targetHost, &error)) throw CSVXException(kSvxImageFile, int32_t(error));
    if (const int32_t status = HT_DisablePSDRunAsStartup(); status != HT_OK) {
        throw CSVXException(kSvxStartupState, status);
    }
    if (!MoveWithRetries(sourceHost, targetHost, &error)) {
        throw CSVXException(kSvxImageFile, int32_t(error));
    }
    // The record takes the new path only after a successful move, and a failed insert then returns
    // 0 without touching the image-path setting. Only disk 0 writes the path to the settings and
    // database.
    info_.imagePath = target;
    if (!InsertMedia(std::nullopt)) return 0;
    if (diskIndex == 0) SetImagePath(target);
    try {
        worker_.MediaRemove();
    } catch (const CSVXException& e) {
        e.Report();
        return 0;
    }
    LogLine("CPSDDevice::RenameDiskFile Succeed");
    return 1;
}

}  // namespace tarvos::drivemgr
