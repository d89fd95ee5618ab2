/*
 * Applies the restricted-account rule to the calling process, with the rule itself kept separate
 * so it can be called with given groups and folders.
 */
#include "restricted_account.h"

#include <algorithm>
#include <exception>

#include "platform/accounts.h"
#include "platform/known_folders.h"

namespace tarvos::sealstub {

bool IsRestricted(const std::vector<std::string>& tokenGroups, std::u16string_view appDataFolder,
                  std::u16string_view stubPath) {
    if (std::find(tokenGroups.begin(), tokenGroups.end(), platform::kSidGuests) ==
        tokenGroups.end()) {
        return false;
    }
    // For "C:\Users\g\AppData\Roaming" the last two backslashes give the profile "C:\Users\g" (14
    // units). "D:\Downloads\f.exe" is at least that long and does not start with it, so it is
    // restricted; "D:\f.exe" is shorter and is not.
    const size_t last = appDataFolder.find_last_of(u'\\');
    // With last at 0, last - 1 would wrap around, so that case returns early.
    if (last == std::u16string_view::npos || last == 0) return false;
    const size_t secondLast = appDataFolder.find_last_of(u'\\', last - 1);
    if (secondLast == std::u16string_view::npos) return false;
    const std::u16string_view profile = appDataFolder.substr(0, secondLast);
    return stubPath.size() >= profile.size() && !stubPath.starts_with(profile);
}

bool IsRestrictedAccount(std::u16string_view stubPath) {
    try {
        return IsRestricted(platform::TokenGroups(),
                            platform::RoamingAppDataFolder(platform::CurrentAccount()), stubPath);
    } catch (const std::exception&) {
        // Any exception while reading the token or the folder counts as not restricted.
        return false;
    }
}

}  // namespace tarvos::sealstub
