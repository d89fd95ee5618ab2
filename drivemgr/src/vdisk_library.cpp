/*
 * Loads VDiskUtil.dll lazily, once per process, and resolves its fourteen entry points into one
 * VDiskLibrary table. Get runs Load under std::call_once. Load picks the folder (the environment
 * override, else this module's own folder) and resolves each entry through Resolve, which logs
 * every missing name and clears a shared completeness flag. Load keeps the module loaded only when
 * all entries resolved. A failed load leaves the pointer null for good, so every later Get throws
 * the same CSVXException and never retries.
 */
#include "vdisk_library.h"

#include <memory>
#include <mutex>
#include <utility>

#include "drive_log.h"
#include "environment_folder.h"
#include "platform/module.h"
#include "platform/win_error.h"
#include "svx_exception.h"

namespace tarvos::drivemgr {
namespace {

// Does not stop at the first missing entry, so one load logs every missing name; complete only
// ever goes from true to false.
template <typename Function>
void Resolve(const platform::Module& module, const char* name, Function*& entry, bool& complete) {
    entry = module.EntryAs<Function>(name);
    if (entry == nullptr) {
        LogLine(std::string("VDiskUtil entry missing: ") + name);
        complete = false;
    }
}

// Loaded once and kept for the life of the process, as a linked library would be.
std::unique_ptr<VDiskLibrary> Load() {
    // The environment folder wins. Otherwise it uses the folder of the module that holds
    // VDiskLibrary::Get, and an empty folder when even that is unknown, which leaves just the bare
    // file name.
    const auto folder = FolderFromEnvironment("TARVOS_DRIVEMGR_VDISKUTIL_FOLDER")
                            .value_or(platform::ModuleFolder(&VDiskLibrary::Get).value_or(""));
    const auto file = folder / "VDiskUtil.dll";
    platform::Module module = platform::Module::Load(file);
    if (!module) {
        LogLine("VDiskUtil could not be loaded: " + file.string());
        return nullptr;
    }
    auto library = std::make_unique<VDiskLibrary>();
    bool complete = true;
    Resolve(module, "VIZUV_CreateDiskFile", library->createDiskFile, complete);
    Resolve(module, "VIZUV_DiskMount", library->diskMount, complete);
    Resolve(module, "VIZUV_MediaInsert", library->mediaInsert, complete);
    Resolve(module, "VIZUV_ValidateDiskFile", library->validateDiskFile, complete);
    Resolve(module, "VIZUV_ReadDiskFileHeader", library->readDiskFileHeader, complete);
    Resolve(module, "VIZUV_DiskOpen", library->diskOpen, complete);
    Resolve(module, "VIZUV_DiskShow", library->diskShow, complete);
    Resolve(module, "VIZUV_DiskHide", library->diskHide, complete);
    Resolve(module, "VIZUV_DiskClose", library->diskClose, complete);
    Resolve(module, "VIZUV_DiskUnMount", library->diskUnMount, complete);
    Resolve(module, "VIZUV_MediaRemove", library->mediaRemove, complete);
    Resolve(module, "VIZUV_DiskCheckLockable", library->diskCheckLockable, complete);
    Resolve(module, "VIZUV_DiskCheckIsOpen", library->diskCheckIsOpen, complete);
    Resolve(module, "VIZUV_QueryDriveLetter", library->queryDriveLetter, complete);
    // An incomplete library is discarded, so Get never gives out a table with null entries.
    if (!complete) return nullptr;
    // Only a complete table keeps the module mapped, so the resolved function pointers stay usable
    // for the rest of the process.
    std::move(module).KeepLoaded();
    return library;
}

}  // namespace

const VDiskLibrary& VDiskLibrary::Get() {
    static std::once_flag loaded;
    static std::unique_ptr<VDiskLibrary> library;
    // call_once makes concurrent first callers wait for a single Load; a null result is kept too,
    // so a missing library is never loaded again.
    std::call_once(loaded, [] { library = Load(); });
    if (!library) throw CSVXException(kSvxDirectCall, int32_t(platform::kErrorModNotFound));
    return *library;
}

}  // namespace tarvos::drivemgr
