#pragma once
// Who is logged on, as the console's user panel shows it: the full name (else the user name), the
// account type and the account's picture.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/accounts.h"

namespace tarvos::mgrconsole {

// The full name when the account database has one, else the user name.
std::u16string DisplayName(const platform::Account& account);

// The language key of the account type: "User_Status_Guest", "User_Status_User" or
// "User_Status_Admin".
std::u16string AccountTypeKey(const platform::Account& account);

// Where an account's picture may come from, in order: the desktop's picture of the account, then
// "<user>.bmp" in the picture folder, then the folder's first "*.bmp" by name.
struct PictureSources {
    std::filesystem::path desktopPicture;  // empty or missing: none
    std::filesystem::path pictureFolder;
    std::u16string userName;
};
std::optional<std::filesystem::path> FindAccountPicture(const PictureSources& sources);

// The desktop's picture of the calling account: the account service's (org.freedesktop.Accounts
// on the system bus) when it names a file, else ~/.face; empty when there is none.
std::filesystem::path DesktopAccountPicture(uint32_t uid);

// The shared folder of account pictures: "Microsoft\User Account Pictures" in the common
// application data folder (host path).
std::filesystem::path AccountPictureFolder();

// Writes the picture as a PNG, scaled to 48 x 48 when both its sides exceed 48 and kept at its
// size otherwise; an old file at png is replaced. False when the picture cannot be read or written.
bool WriteAccountPicturePng(const std::filesystem::path& picture, const std::filesystem::path& png);

}  // namespace tarvos::mgrconsole
