/*
 * Binds DriveMgr.dll from the product folder to the DriveManager's function pointers, so that each
 * wrapper checks only its own pointer. Load gives back an empty object when the folder path is
 * empty or the library does not load. A single missing export leaves only that pointer null.
 */
#include "drive_manager.h"

#include <string>

#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"

namespace tarvos::masterpwui {

DriveManager DriveManager::Load() {
    DriveManager drive;
    const std::u16string folder = ProductUtility::GetPath(ProductUtility::kProductFolder);
    if (folder.empty()) return drive;
    drive.module_ = platform::Module::Load(platform::ToHostPath(folder + u"DriveMgr.dll"));
    if (!drive.module_) return drive;
    drive.checkable_ = drive.module_.EntryAs<int32_t(int32_t)>("CofferCheckable");
    drive.close_ = drive.module_.EntryAs<int32_t()>("CofferClose");
    drive.changePassword_ =
        drive.module_.EntryAs<int32_t(const char16_t*, const char16_t*, const char16_t*)>(
            "CofferChangePassword");
    drive.properties_ = drive.module_.EntryAs<int32_t(PSDSetting*)>("CofferProperties");
    drive.getStatus_ = drive.module_.EntryAs<int32_t()>("GetCofferStatus");
    return drive;
}

int32_t DriveManager::ChangePassword(const char16_t* user, const char16_t* current,
                                     const char16_t* next) const {
    return changePassword_ == nullptr ? DM_FAILED : changePassword_(user, current, next);
}

bool DriveManager::HasCoffer() const {
    if (properties_ == nullptr) return true;  // cannot tell: take it that there is one
    PSDSetting setting{};
    // Success needs a zero answer from CofferProperties and a non-empty image path in the record.
    // The record starts zeroed, so a call that leaves it unfilled counts as no Coffer.
    return properties_(&setting) == 0 && setting.imagePath[0] != 0;
}

}  // namespace tarvos::masterpwui
