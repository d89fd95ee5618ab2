#pragma once
// Where the product lives inside the machine root, as Windows paths.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarvos::setup {

// C:\Program Files\Qarnco\Tarvos: every deliverable.
std::u16string ProductFolder();
// C:\ProgramData\Qarnco\Tarvos: data shared by every account.
std::u16string SharedDataFolder();
// C:\ProgramData\Qarnco\Vinterra\Data: the primary Coffer data folder (DriveUi).
std::u16string CofferDataFolder();
// C:\Program Files\Common Files.
std::u16string CommonFilesFolder();

// HKLM key of the product's machine settings.
inline constexpr char16_t kProductKey[] = u"Software\\Qarnco Tarvos";

struct LayoutFolder {
    std::u16string path;
    mode_t mode;
};
// Every folder install makes, parents before children.
std::vector<LayoutFolder> InstalledFolders();

}  // namespace tarvos::setup
