#include "product_layout.h"

#include "platform/known_folders.h"

namespace tarvos::setup {
namespace {

constexpr mode_t kFolderMode = 0755;
// Every account appends its super-password records to the log folder; the sticky bit keeps one
// account from removing another's files.
constexpr mode_t kSharedWritableMode = 01777;

}  // namespace

std::u16string ProductFolder() {
    return platform::ProgramFilesFolder() + u"\\Qarnco\\Tarvos";
}

std::u16string SharedDataFolder() {
    return platform::CommonAppDataFolder() + u"\\Qarnco\\Tarvos";
}

std::u16string CofferDataFolder() {
    return platform::CommonAppDataFolder() + u"\\Qarnco\\Vinterra\\Data";
}

std::u16string CommonFilesFolder() {
    return platform::ProgramFilesFolder() + u"\\Common Files";
}

std::vector<LayoutFolder> InstalledFolders() {
    const std::u16string product = ProductFolder();
    std::vector<LayoutFolder> folders{{product, kFolderMode}};
    for (const char16_t* sub : {u"Config", u"Layout", u"Layout\\Images", u"Language", u"help",
                                u"locale", u"Icon", u"x86"}) {
        folders.push_back({product + u"\\" + sub, kFolderMode});
    }
    folders.push_back({product + u"\\log", kSharedWritableMode});
    folders.push_back({SharedDataFolder(), kFolderMode});
    folders.push_back({SharedDataFolder() + u"\\Coffer", kFolderMode});
    folders.push_back({CommonFilesFolder(), kFolderMode});
    // DriveUi: the primary Coffer data folder, where every account makes its own image folder;
    // root's and sticky, so no account removes or renames another's.
    folders.push_back({CofferDataFolder(), kSharedWritableMode});
    return folders;
}

}  // namespace tarvos::setup
