#pragma once
// A restricted account: a Guest running a self-decrypting file from outside its own profile.

#include <string>
#include <string_view>
#include <vector>

namespace tarvos::sealstub {

// The rule on its own: restricted when the token's groups hold Guests and the stub's path is at
// least as long as the profile folder (the application-data folder without its last two
// components) and does not begin with it. A folder with fewer than two backslashes is never
// restricting.
bool IsRestricted(const std::vector<std::string>& tokenGroups, std::u16string_view appDataFolder,
                  std::u16string_view stubPath);

// The rule for the calling process; a failure to read the token or the folders is not restricted.
bool IsRestrictedAccount(std::u16string_view stubPath);

}  // namespace tarvos::sealstub
