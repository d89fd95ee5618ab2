#pragma once
// The Windows folders of the machine root, as Windows paths (without a trailing backslash).
//
//   C:\Windows                          the system folder
//   C:\Program Files                    programs; the product installs below it
//   C:\ProgramData                      data shared by every account
//   C:\Users\<name>                     an account's profile
//   C:\Users\<name>\AppData\Local       its local application data (Temp below it)
//   C:\Users\<name>\AppData\Roaming     its roaming application data
//     Microsoft\Windows\Start Menu    its Start menu

#include <string>

#include "platform/accounts.h"

namespace tarvos::platform {

std::u16string WindowsFolder();
std::u16string ProgramFilesFolder();
std::u16string CommonAppDataFolder();
std::u16string ProfileFolder(const Account& account);
std::u16string LocalAppDataFolder(const Account& account);
std::u16string RoamingAppDataFolder(const Account& account);
std::u16string StartMenuFolder(const Account& account);
// The account's temporary folder, created when missing (with the profile folders above it, as
// EnsureProfile makes them). Throws SystemError when it cannot be.
std::u16string TempFolder(const Account& account);

}  // namespace tarvos::platform
