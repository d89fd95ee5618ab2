/*
 * Sets or removes the Explorer icon of one drive letter. It checks the letter and finds
 * Icon\psdDrive.ico under the installation folder read from the settings store. To set the icon,
 * it writes that path as the default value of the letter's DefaultIcon subkey under the machine's
 * DriveIcons key; to remove it, it deletes the letter's key tree.
 */
#include "drive_icon.h"

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/win_path.h"
#include "settings_items.h"
#include "settings_store.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

namespace registry = platform::registry;

constexpr std::u16string_view kDriveIconsKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons";
// Byte limit given to ReadItemText for the installation folder: 520 bytes hold 260 UTF-16
// characters.
constexpr uint32_t kSystemDirBytes = 520;

bool IsDriveLetter(std::u16string_view letter) {
    return letter.size() == 1 &&
           ((letter[0] >= u'A' && letter[0] <= u'Z') || (letter[0] >= u'a' && letter[0] <= u'z'));
}

}  // namespace

bool SetDriveIcon(std::u16string_view letter, bool set) {
    // The letter becomes part of a key path, and a removal deletes that key's whole tree: anything
    // but one letter ("", "E\..") would name another key.
    if (!IsDriveLetter(letter)) return false;
    const std::u16string icon =
        JoinPath(ReadItemText(item::kSystemDir, kSystemDirBytes), u"Icon\\psdDrive.ico");
    std::error_code ec;
    // The icon file must exist even for a removal, so a missing file answers false and leaves any
    // existing key in place.
    if (!std::filesystem::is_regular_file(platform::ToHostPath(icon), ec)) return false;

    const std::u16string letterKey =
        std::u16string(kDriveIconsKey) + u"\\" + std::u16string(letter);
    if (!set) {
        // A removal answers true whatever DeleteTree reports.
        registry::DeleteTree(registry::Root::kLocalMachine, letterKey);
        return true;
    }
    registry::Key key;
    if (registry::Key::Create(registry::Root::kLocalMachine, letterKey + u"\\DefaultIcon",
                              registry::kSetValue, key) != 0) {
        return false;
    }
    return key.SetString(u"", icon) == 0;
}

}  // namespace tarvos::hostenv
