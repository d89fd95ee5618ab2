// The change exports: resizing or moving the Coffer, and whether a change would overwrite a file.
#include <memory>
#include <string>

#include "change_managers.h"
#include "drive_log.h"
#include "drivemgr/drivemgr.h"
#include "export_boundary.h"
#include "image_files.h"
#include "platform/text.h"
#include "produtil/product_utility.h"
#include "psd_setting.h"
#include "settings_mirror.h"
#include "svx_exception.h"

using namespace tarvos::drivemgr;

namespace {

constexpr std::u16string_view kImageExtension = u".vmdf";
constexpr std::u16string_view kTempEnding = u"_Temp.vmdf";

// The description is read back from disk to choose the manager: Move and Size select the two
// change managers, any other Action the base manager, and all of them are built in query mode.
std::unique_ptr<CPSDManager> ManagerFor(const std::filesystem::path& description) {
    const int32_t mode = ChangeDescription::Load(description).Mode();
    if (mode == kModeMove) {
        return std::make_unique<CPSDChangePSDDiskManager>(description, kModeQuery);
    }
    if (mode == kModeResize) {
        return std::make_unique<CPSDChangePSDCapacityManager>(description, kModeQuery);
    }
    return std::make_unique<CPSDManager>(description, kModeQuery);
}

// Points the Coffer back at its old image; only when that succeeds is the temporary image deleted,
// and one that resists deletion is scheduled for deletion at the next start.
void RollBack(const std::u16string& oldImagePath, const std::u16string& tempPath) {
    LogLine(u"Exception happens in CofferChange!!! Rollback changes... Coffer path:" +
            oldImagePath);
    CPSDDevice device(0);
    if (!device.SetImagePath(oldImagePath)) {
        LogLine("Rollback failed, Coffer status could be WRONG!");
        return;
    }
    LogLine("Rollback succeeded");
    uint32_t error = 0;
    const auto temp = HostPathOf(tempPath);
    if (!temp.empty() && !DeleteWithRetries(temp, &error)) DeleteAtNextStart(tempPath);
}

}  // namespace

DM_API int32_t CofferChange(int32_t newCapacityMB, const char16_t* newImagePath) {
    const ExportTrace trace("CofferChange");
    // Checked before any work is done, so nothing needs rolling back.
    if (newImagePath == nullptr || *newImagePath == 0) return DM_CHANGE_NO_PATH;
    const std::u16string newPath = newImagePath;
    std::u16string oldPath;
    std::u16string tempPath;
    try {
        const std::u16string descriptionWin =
            ProductUtility::GetPath(ProductUtility::kDataFolder) + u"trvCCPSD.ini";
        const auto descriptionFile = HostPathOf(descriptionWin);
        PSDSettingInternal current;
        GetPSDSetting(current);
        oldPath = current.imagePath;

        std::u16string action;
        // Only the first characters (the drive letters) are compared, and Size wins over Letter: a
        // changed capacity is a resize even when the drive also changes; with neither change
        // Action stays empty, which Mode reads as a move.
        if (oldPath.substr(0, 1) != newPath.substr(0, 1)) action = u"Letter";
        if (current.capacity != uint32_t(newCapacityMB)) action = u"Size";

        // The first ".vmdf", matched with case, cuts the path: "D:\New\Coffer.vmdf" gives the
        // temporary path "D:\New\Coffer_Temp.vmdf".
        const size_t extension = newPath.find(kImageExtension);
        if (extension == std::u16string::npos) return DM_CHANGE_NO_IMAGE_EXTENSION;
        tempPath = newPath.substr(0, extension) + std::u16string(kTempEnding);
        LogLine(u"CofferChange IniFile Path " + descriptionWin + u", TempFile Path " + tempPath +
                u", action " + action + u", newImagePath " + newPath + u", newImageCapacity " +
                DecimalText(newCapacityMB));

        if (action != u"Size" && !oldPath.empty()) {
            // A move onto the image's own path would delete the Coffer after renaming it.
            const auto finalHost = HostPathOf(FinalImagePath(tempPath, oldPath));
            const auto oldHost = HostPathOf(oldPath);
            std::error_code ec;
            if (!finalHost.empty() && std::filesystem::weakly_canonical(finalHost, ec) ==
                                          std::filesystem::weakly_canonical(oldHost, ec)) {
                LogLine("CofferChange: the Coffer is already at that path");
                // Answers the application code itself, before any description is written.
                return kSvxSamePath;
            }
        }

        ChangeDescription description;
        // IS_SHOW records 0 when the stored status is hidden, else 1; AutoLock is always written
        // as 0.
        description.SetNumber("IS_SHOW", ReadSettingNumber(kItemStatus) == kStatusHidden ? 0 : 1);
        description.SetNumber("AutoLock", 0);
        description.SetNumber("Capacity", newCapacityMB);
        description.SetText("OldPSDPath", oldPath);
        description.SetText("PSDPath", newPath);
        description.SetText("TempPSDPath", tempPath);
        description.SetText("Action", action);
        // An unmappable data-folder path fails the same way as a failed write.
        if (descriptionFile.empty() || !description.Save(descriptionFile)) {
            LogLine("CofferChange: the change description cannot be written");
            return DM_FAILED;
        }
        std::unique_ptr<CPSDManager> manager = ManagerFor(descriptionFile);
        // A move reports its own CSVXException failures and returns normally; only a resize's
        // failure reaches the rollback below.
        manager->Execute();
        return DM_OK;
    } catch (const CSVXException& e) {
        LogLine(e.Text());
        // Rolls back with whatever of oldPath and tempPath was set before the failure.
        RollBack(oldPath, tempPath);
        // The detail says what failed; without one the application code does, never 0.
        return e.ApiCode() != 0 ? e.ApiCode() : e.ApCode();
    } catch (const std::exception& e) {
        LogLine(std::string("Exception happens in CofferChange!!! ") + e.what());
    } catch (...) {
        LogLine("Exception happens in CofferChange!!!");
    }
    // Other exceptions end here without a rollback.
    return DM_FAILED;
}

DM_API int32_t CofferOverWriteFileorNot(const char16_t* installFolder) {
    const ExportTrace trace("CofferOverWriteFileorNot");
    return Guarded("CofferOverWriteFileorNot", DM_OVERWRITE_NOTHING, [&]() -> int32_t {
        // A null folder reads as empty, which leaves the relative path "Log\trvCCPSD.ini".
        std::u16string folder = installFolder == nullptr ? u"" : installFolder;
        if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
        const auto description = HostPathOf(folder + u"Log\\trvCCPSD.ini");
        CPSDManager manager(description, kModeQuery);
        // A description without a temporary path means no change is pending.
        if (manager.TempPsdPath().empty()) return DM_OVERWRITE_NOTHING;
        const std::u16string imagePath = manager.Device().GetImagePath();
        const std::u16string destination = FinalImagePath(manager.TempPsdPath(), imagePath);
        // A destination equal to the current image, as in a resize within its own folder, is not
        // an overwrite.
        return destination != imagePath && WinFileExists(destination)
                   ? DM_OVERWRITE_DESTINATION_EXISTS
                   : DM_OVERWRITE_NOTHING;
    });
}
