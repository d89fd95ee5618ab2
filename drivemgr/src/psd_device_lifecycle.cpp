// The drive's life on one disk index: create, mount, insert, open, show, hide, close, remove.
#include <filesystem>
#include <string>

#include "drive_log.h"
#include "hostenv/hostenv.h"
#include "image_files.h"
#include "platform/file.h"
#include "platform/text.h"
#include "psd_device.h"
#include "safevane.h"
#include "settings_mirror.h"
#include "svx_exception.h"
#include "vdisk_library.h"
#include "vdiskutil/status.h"

namespace tarvos::drivemgr {
namespace {

constexpr int32_t kHeaderRequestCheck = 3;
constexpr uint32_t kHeaderCheckValue = 16;

}  // namespace

void CPSDDevice::DetachDisk() {
    // Unmounting comes before removing the media, and the status becomes detached whatever the
    // worker calls did.
    worker_.UnMount();
    worker_.MediaRemove();
    info_.status = kStatusDetached;
}

void CPSDDevice::Create(std::u16string_view path, uint64_t capacityMB, bool registerImage) {
    // An existing image at the path is detached and deleted first. If the delete still fails after
    // its retries, it throws with the system error.
    if (WinFileExists(path)) {
        DetachDisk();
        uint32_t error = 0;
        if (!DeleteWithRetries(HostPathOf(path), &error)) {
            throw CSVXException(kSvxImageFile, int32_t(error));
        }
    }
    // The stored capacity adds kImageOverheadMB to the usable size asked for, and the key is
    // refreshed before the worker creates the image.
    info_.capacity = capacityMB + kImageOverheadMB;
    info_.imagePath = path;
    UpdatePSDAuthKey();
    worker_.Create();
    info_.status = kStatusCreated;
    LogLine("CPSDDevice::Create Succeed");
    // Only disk 0 with registerImage records the path in the settings and adds a database row for
    // the Windows user.
    if (DiskIndex() == 0 && registerImage) {
        WriteSetting(kItemImagePath, path);
        database_.Insert(path, WindowsUserName());
    }
}

bool CPSDDevice::IsPSDFileValid(int32_t* result) {
    // Answers 2 when no image file is recorded; otherwise it answers the library's validation
    // code, where only 0 means valid.
    if (!RecordImageExists()) {
        if (result != nullptr) *result = 2;
        return false;
    }
    UpdatePSDAuthKey();
    const std::string path = platform::WideToAnsi(info_.imagePath);
    const int32_t validation =
        VDiskLibrary::Get().validateDiskFile(path.c_str(), info_.authKey.data(), info_.keyLength);
    if (result != nullptr) *result = validation;
    return validation == 0;
}

void CPSDDevice::Mount(std::optional<std::u16string_view> path) {
    try {
        if (path) info_.imagePath = *path;
        int32_t validation = 0;
        // A failed validation throws with the library's code.
        if (!IsPSDFileValid(&validation)) throw CSVXException(kSvxInvalidImage, validation);
        worker_.Mount();
        if (DiskIndex() == 0) {
            SetImagePath(info_.imagePath);
            UpdatePSDInfoToRegistry();
        }
        info_.status = kStatusMounted;
        LogLine("CPSDDevice::Mount Succeed");
        // The broadcast comes after the status is set to mounted.
        if (DiskIndex() == 0) BroadcastSafevane();
    } catch (const CSVXException&) {
        // A failed mount right after creation on disk 0 clears the recorded image path before
        // rethrowing; other exception types pass without this step.
        if (info_.status == kStatusCreated && DiskIndex() == 0) {
            LogLine("CPSDDevice::Mount exception in creation, revert empty disk path...");
            SetImagePath(u"");
        }
        throw;
    }
}

void CPSDDevice::CheckHeader() {
    // Throws code 1 when the image file is missing; otherwise it throws on any nonzero library
    // result.
    if (!RecordImageExists()) throw CSVXException(kSvxHeader, 1);
    uint32_t header = 0;
    uint32_t value = kHeaderCheckValue;
    const std::string path = platform::WideToAnsi(info_.imagePath);
    const int32_t result =
        VDiskLibrary::Get().readDiskFileHeader(path.c_str(), kHeaderRequestCheck, &header, &value);
    if (result != 0) throw CSVXException(kSvxHeader, result);
}

bool CPSDDevice::InsertMedia(std::optional<std::u16string_view> path) {
    if (path) info_.imagePath = *path;
    UpdatePSDAuthKey();
    // An invalid image is answered false rather than thrown, and nothing is inserted.
    if (!IsPSDFileValid()) {
        LogLine("CPSDDevice::InsertMedia the image does not validate");
        return false;
    }
    worker_.Insert();
    info_.status = kStatusInserted;
    LogLine("CPSDDevice::InsertMedia Succeed");
    if (DiskIndex() == 0) {
        SetImagePath(info_.imagePath);
        RefreshPSDInfo(true);
    }
    return true;
}

void CPSDDevice::WorkerOpen() {
    try {
        worker_.Open();
    } catch (const CSVXException& e) {
        // Only a no-media error with an existing image is retried, and only once, after inserting
        // the media; a second failure propagates.
        if (e.ApiCode() != VIZUV_NO_MEDIA || !RecordImageExists() || !InsertMedia(std::nullopt)) {
            throw;
        }
        worker_.Open();
    }
    DatabaseRowOnOpen();
}

void CPSDDevice::DatabaseRowOnOpen() {
    const std::u16string user = WindowsUserName();
    // A row is added only when the user has none, so an existing path is never replaced.
    if (database_.SelectImagePath(user).empty()) database_.Insert(info_.imagePath, user);
}

int32_t CPSDDevice::Show() {
    try {
        worker_.Show();
    } catch (const CSVXException& e) {
        // A no-media error with an existing image mounts the drive instead of showing it. The
        // status is then mounted, not shown, and the answer is still 1.
        if (e.ApiCode() != VIZUV_NO_MEDIA || !RecordImageExists()) throw;
        Mount(std::nullopt);
        return 1;
    }
    info_.status = kStatusShown;
    if (DiskIndex() == 0) info_.imagePath = GetImagePath();
    LogLine("CPSDDevice::Show Succeed");
    if (DiskIndex() == 0) BroadcastSafevane();
    return 1;
}

int32_t CPSDDevice::Hide(bool force, bool reinsert) {
    // No drive letter means the drive is already hidden, which is answered 1.
    if (!HasDriveLetter()) return 1;
    try {
        if (worker_.Hide(force) == 0) return 0;
        info_.status = kStatusHidden;
        if (DiskIndex() == 0) info_.imagePath = GetImagePath();
        LogLine("CPSDDevice::Hide Succeed");
    } catch (const CSVXException& e) {
        // With reinsert, a no-media error is answered by inserting the media again; any other
        // CSVXException propagates.
        if (e.ApiCode() == VIZUV_NO_MEDIA && RecordImageExists() && reinsert) {
            return InsertMedia(std::nullopt) ? 1 : 0;
        }
        throw;
    } catch (const std::exception& e) {
        // Other standard exceptions are logged and answered 1, like success.
        LogLine(std::string("CPSDDevice::Hide Failed ") + e.what());
    }
    return 1;
}

void CPSDDevice::Close() {
    // Disk 0 refreshes its used space before closing when no drive letter shows.
    if (DiskIndex() == 0 && !HasDriveLetter()) RefreshUsedSpace();
    worker_.Close();
}

int32_t CPSDDevice::RemoveDisk(std::optional<std::u16string_view> path) {
    DetachDisk();
    std::u16string image;
    // A given path wins, and disk 0 falls back to its recorded image. Any other disk without a
    // path answers 0, already detached.
    if (path) {
        image = *path;
    } else if (DiskIndex() == 0) {
        image = GetImagePath();
    } else {
        return 0;
    }
    uint32_t error = 0;
    // An empty image path skips deletion but still resets the state below.
    if (!image.empty() && !DeleteWithRetries(HostPathOf(image), &error)) {
        throw CSVXException(kSvxImageFile, int32_t(error));
    }
    info_.capacity = info_.used = info_.free = info_.total = 0;
    info_.driveLetter = 0;
    info_.imagePath.clear();
    info_.status = kStatusNoImage;
    // Disk 0 also calls HT_DisablePSDRunAsStartup, clears the recorded path and writes the cleared
    // info to the registry.
    if (DiskIndex() == 0) {
        HT_DisablePSDRunAsStartup();
        SetImagePath(u"");
        UpdatePSDInfoToRegistry();
    }
    return 1;
}

}  // namespace tarvos::drivemgr
