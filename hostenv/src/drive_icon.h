#pragma once
// The Explorer icon of the Coffer's drive letter, kept under the machine's DriveIcons key.

#include <string_view>

namespace tarvos::hostenv {

// Sets (set = true) or removes the icon of one drive letter ("E"); false when the letter is not a
// single letter, the installation folder cannot be read or holds no "Icon\psdDrive.ico", or the
// key cannot be written.
bool SetDriveIcon(std::u16string_view letter, bool set);

}  // namespace tarvos::hostenv
