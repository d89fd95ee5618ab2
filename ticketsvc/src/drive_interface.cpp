/*
 * Builds a DriveInterface by loading the drive library and then the settings library from one
 * folder and resolving their entries. The object is returned only when both libraries and every
 * required entry are present; the two media-request entries may stay null.
 */
#include "drive_interface.h"

namespace tarvos::ticketsvc {

std::unique_ptr<DriveInterface> DriveInterface::Load(const std::filesystem::path& folder) {
    auto loaded = std::make_unique<DriveInterface>();
    loaded->drive_ = platform::Module::Load(folder / "VDiskUtil.dll");
    if (!loaded->drive_) return nullptr;
    const platform::Module& drive = loaded->drive_;
    loaded->diskShow = drive.EntryAs<DiskShowFn>("VIZUV_DiskShow");
    loaded->diskOpen = drive.EntryAs<DiskStepFn>("VIZUV_DiskOpen");
    loaded->diskClose = drive.EntryAs<DiskStepFn>("VIZUV_DiskClose");
    loaded->diskHide = drive.EntryAs<DiskStepFn>("VIZUV_DiskHide");
    loaded->diskCheckIsOpen = drive.EntryAs<DiskCheckIsOpenFn>("VIZUV_DiskCheckIsOpen");
    loaded->queryDriveLetter = drive.EntryAs<QueryDriveLetterFn>("VIZUV_QueryDriveLetter");
    loaded->mediaRemove = drive.EntryAs<MediaRemoveFn>("VIZUV_MediaRemove");
    loaded->listenForMediaRequests =
        drive.EntryAs<ListenForMediaRequestsFn>("VIZUV_ListenForMediaRequests");
    // The two media-request entries are left out of the check below, so their absence alone does
    // not fail the load.
    loaded->serveMediaRequests = drive.EntryAs<ServeMediaRequestsFn>("VIZUV_ServeMediaRequests");
    if (!loaded->diskShow || !loaded->diskOpen || !loaded->diskClose || !loaded->diskHide ||
        !loaded->diskCheckIsOpen || !loaded->queryDriveLetter || !loaded->mediaRemove) {
        return nullptr;
    }
    // Reached only after the drive library and its required entries resolved, so a failed drive
    // load never loads the settings library.
    loaded->settings_ = platform::Module::Load(folder / "HostEnv.dll");
    if (!loaded->settings_) return nullptr;
    loaded->writeIniFile = loaded->settings_.EntryAs<WriteIniFileFn>("HT_WriteINIFileW");
    if (!loaded->writeIniFile) return nullptr;
    return loaded;
}

}  // namespace tarvos::ticketsvc
