/*
 * Carries out one Coffer operation through disk 0's device, loading the pending change description
 * when its file exists. Guests are refused first, because the guest check is the first member
 * built; the constructor then deletes pending files and takes the mode and paths from the
 * description. Execute either creates the image from the description or, in delete mode, hides and
 * closes the drive before removing the disk, and then refreshes disk 0 into the settings in every
 * mode. The other methods are single steps the exports combine.
 */
#include "psd_manager.h"

#include <string>

#include "account_class.h"
#include "drive_log.h"
#include "hostenv/hostenv.h"
#include "image_files.h"
#include "platform/file.h"
#include "platform/kernel_objects.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "svx_exception.h"

namespace tarvos::drivemgr {
namespace {

constexpr uint64_t kMB = 1024 * 1024;

void SetOpenedEvent() {
    try {
        platform::Event::Open(kOpenedEventName).Set();
    } catch (const platform::SystemError&) {
        // Nobody waits for the opening.
    }
}

std::u16string FolderOf(std::u16string_view path) {
    const auto parts = platform::SplitPath(path);
    return parts.drive + parts.directory;
}

}  // namespace

CPSDManager::NotAGuest::NotAGuest() {
    if (IsGuestAccount()) throw CSVXException(kSvxGuest, 0);
}

CPSDManager::CPSDManager(const std::optional<std::filesystem::path>& descriptionFile,
                         int32_t mode) {
    DeletePendingFiles();
    // A description file that exists decides the mode and may set both paths. Without one, the
    // argument is taken only for query and create-or-adopt modes, and any other mode keeps the
    // default.
    if (descriptionFile && std::filesystem::exists(*descriptionFile)) {
        descriptionFile_ = descriptionFile;
        description_ = ChangeDescription::Load(*descriptionFile);
        mode_ = description_.Mode();
        if (const auto path = description_.Text("PSDPath"); path != kNothing) psdPath_ = path;
        if (const auto temp = description_.Text("TempPSDPath"); temp != kNothing) {
            tempPsdPath_ = temp;
        }
    } else if (mode == kModeQuery || mode == kModeCreateOrAdopt) {
        mode_ = mode;
    }
    fileListPath_ =
        HostPathOf(ProductUtility::GetPath(ProductUtility::kDataFolder) + u"TRV_PSD.log");
}

bool CPSDManager::InsertPSD(std::u16string_view path) {
    try {
        // The path is recorded before the header check, so it stays in the record even when the
        // check or the insert throws.
        device_.Info().imagePath = path;
        device_.CheckHeader();
        return device_.InsertMedia(path);
    } catch (const CSVXException& e) {
        e.Report();
        return false;
    }
}

int32_t CPSDManager::OpenPSD() {
    device_.WorkerOpen();
    device_.Show();
    HT_EnablePSDRunAsStartup();
    device_.RefreshPSDInfo(true);
    SetOpenedEvent();
    return 1;
}

int32_t CPSDManager::ClosePSD(bool force) {
    if (device_.Hide(force, true) == 0) {
        // A refusal without force returns 2 and changes nothing; with force the startup entry is
        // still hidden and 0 is returned.
        if (!force) return 2;
        HT_HidePSDAsStartup();
        return 0;
    }
    device_.RefreshPSDInfo(true);
    device_.Worker().MediaRemove();
    HT_HidePSDAsStartup();
    return 1;
}

bool CPSDManager::CreatePSD(std::optional<std::u16string_view> path, uint64_t capacityMB,
                            bool fromDescription) {
    try {
        // When working from a description, the stored path is used and the argument is ignored;
        // errors creating the folder are discarded.
        if (path && !fromDescription) psdPath_ = *path;
        const auto folder = HostPathOf(FolderOf(psdPath_));
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        device_.DetachDisk();
        const uint64_t capacity = fromDescription
                                      ? uint64_t(description_.Number("Capacity", kDefaultCapacity))
                                      : capacityMB;
        device_.Create(psdPath_, capacity, true);
        device_.Mount(std::nullopt);
        return device_.Info().status == kStatusMounted;
    } catch (const CSVXException& e) {
        LogLine("Exception occurs in CPSDManager::CreatePSD");
        e.Report();
        return false;
    }
}

void CPSDManager::Execute() {
    if (mode_ == kModeCreate) {
        CreatePSD(std::nullopt, 0, true);
    } else if (mode_ == kModeDelete) {
        if (device_.HasDriveLetter()) {
            // An unforced hide is tried first, and a forced one only when the first is refused;
            // the disk is removed whether or not either succeeds.
            if (device_.Hide(false, false) != 0 || device_.Hide(true, false) != 0) {
                device_.RefreshPSDInfo(true);
                device_.Close();
                HT_HidePSDAsStartup();
            }
        }
        device_.RemoveDisk(std::nullopt);
    }
    device_.RefreshPSDInfo(true);
}

void CPSDManager::RefreshAndClose() {
    device_.RefreshPSDInfo(true);
    device_.Hide(true, true);
    device_.Close();
}

void CPSDManager::CheckFreeSpace() {
    const auto capacity = uint64_t(description_.Number("Capacity", kDefaultCapacity));
    const auto root = HostPathOf(platform::SplitPath(tempPsdPath_).drive + u"\\");
    const auto available = root.empty() ? std::nullopt : platform::FreeBytesAvailable(root);
    // The image needs its capacity plus the 20 MB overhead, so a 1000 MB capacity needs at least
    // 1020 MB free. An unknown free space, or a drive root that yields no host path, counts as too
    // little.
    if (!available || *available / kMB < capacity + kImageOverheadMB) {
        LogLine("CPSDManager: not enough free space for " + std::to_string(capacity) + " MB");
        throw CSVXException(kSvxNoFreeSpace, 0);
    }
}

}  // namespace tarvos::drivemgr
