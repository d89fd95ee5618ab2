// Account, group and Windows-version queries.

#include <algorithm>

#include "platform/accounts.h"
#include "platform/system_info.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "produtil/exception_utility.h"
#include "produtil/win_account_info_utility.h"
#include "produtil/win_os_info_utility.h"
#include "produtil/win_privilege_utility.h"

namespace {

// Looks for the SID string among the calling token's groups; any failure to read the groups
// answers false, so both group tests report "not a member" instead of raising.
bool TokenHasGroup(const char* sid) {
    try {
        const auto groups = tarvos::platform::TokenGroups();
        return std::find(groups.begin(), groups.end(), sid) != groups.end();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool WinPrivilegeUtility::IsGuestsGroup() {
    return TokenHasGroup(tarvos::platform::kSidGuests);
}

bool WinPrivilegeUtility::IsBuildinLocalAdminGroup() {
    return TokenHasGroup(tarvos::platform::kSidAdministrators);
}

// Each listed account is copied with its SID converted to UTF-16; a SystemError while listing is
// raised again as ExceptionUtility with the same code, so no half-filled object is made.
WinAccountInfoUtility::WinAccountInfoUtility() {
    try {
        for (const auto& account : tarvos::platform::Accounts()) {
            accounts_.push_back({account.name, tarvos::platform::Utf8ToWide(account.sid)});
        }
    } catch (const tarvos::platform::SystemError& e) {
        throw ExceptionUtility(e.code(), "cannot list the accounts");
    }
}

// An index past the end gives an empty string instead of raising; for example, index 3 of a
// three-entry list.
std::u16string WinAccountInfoUtility::GetAccountSID(size_t index) const {
    return index < accounts_.size() ? accounts_[index].sid : std::u16string();
}

std::u16string WinAccountInfoUtility::GetAccountName(size_t index) const {
    return index < accounts_.size() ? accounts_[index].name : std::u16string();
}

std::u16string WinAccountInfoUtility::GetCurrentAccountSID() {
    return tarvos::platform::Utf8ToWide(tarvos::platform::CurrentAccount().sid);
}

int WinOSInfoUtility::GetVersion() {
    const auto version = tarvos::platform::GetWindowsVersion();
    struct Step {
        uint32_t major, minor;
        int number;
    };
    // Newest first: the first step the machine's version reaches gives its number.
    constexpr Step kSteps[] = {{10, 0, 13}, {6, 3, 12}, {6, 2, 11}, {6, 1, 10},
                               {6, 0, 9},   {5, 1, 8},  {5, 0, 7}};
    // For example, 6.1 passes by the 10.0, 6.3 and 6.2 steps and meets 6.1, giving 10, while 11.0
    // meets 10.0 by its major number, giving 13.
    for (const Step& step : kSteps) {
        if (version.major > step.major ||
            (version.major == step.major && version.minor >= step.minor)) {
            return step.number;
        }
    }
    // Only a version below 5.0, such as 4.9, gets this far.
    return 6;
}
