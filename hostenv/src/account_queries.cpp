/*
 * Answers questions about the calling process's account for the HostEnv interface. It covers group
 * membership from the token's group SIDs, whether the account is the built-in Administrator,
 * elevation, the UAC policy value, the privilege level and whether the session is the active
 * console. Platform failures become thrown statuses through Fail and FailSystem.
 * IsStandardUserAccount is the exception: it reports a failed lookup as nullopt. IsGuest and
 * IsProtectedAdministrator are built on IsInGroup and IsBuiltinAdministrator.
 */
#include "account_queries.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "error.h"
#include "hostenv/status.h"
#include "platform/accounts.h"
#include "platform/registry.h"
#include "platform_queries.h"
#include "registry_keys.h"

namespace tarvos::hostenv {
namespace {

namespace registry = platform::registry;

// The account privilege levels of the account database.
enum class Privilege { kGuest = 0, kUser = 1, kAdmin = 2 };

// Administrator is checked first, so an account flagged as both administrator and guest counts as
// an administrator.
Privilege PrivilegeOf(const platform::Account& account) {
    if (account.administrator) return Privilege::kAdmin;
    if (account.guest) return Privilege::kGuest;
    return Privilege::kUser;
}

}  // namespace

bool IsInGroup(std::string_view groupSid) {
    std::vector<std::string> groups;
    try {
        groups = platform::TokenGroups();
    } catch (...) {
        // Fail throws, so the search below never runs on a token that could not be read.
        Fail(HT_E_GENERAL);
    }
    return std::find(groups.begin(), groups.end(), groupSid) != groups.end();
}

bool IsGuest() {
    // On Windows 5.1 the test is inverted: any account outside Administrators counts as a guest.
    if (WinFamily() == HT_FAMILY_XP) return !IsInGroup(platform::kSidAdministrators);
    return IsInGroup(platform::kSidGuests);
}

bool IsBuiltinAdministrator() {
    std::string sid;
    try {
        sid = platform::CurrentAccount().sid;
    } catch (...) {
        Fail(HT_E_GENERAL);
    }
    // "-500" rather than "500": an account whose RID merely ends in those digits (1500) is not it.
    constexpr std::string_view kPrefix = "S-1-5-";
    constexpr std::string_view kAdministratorRid = "-500";
    // The size check keeps both compares in range for short SIDs. For example, a SID ending
    // "-1500" fails because its last four characters are "1500", not "-500".
    return sid.size() >= kPrefix.size() + kAdministratorRid.size() &&
           sid.compare(0, kPrefix.size(), kPrefix) == 0 &&
           sid.compare(sid.size() - kAdministratorRid.size(), kAdministratorRid.size(),
                       kAdministratorRid) == 0;
}

bool IsProtectedAdministrator() {
    if (!IsInGroup(platform::kSidAdministrators)) return false;
    return !IsBuiltinAdministrator();
}

bool IsRunningElevated() {
    try {
        // Both the full elevation type and the elevated flag must hold; any other elevation type
        // gives false.
        return platform::TokenElevationType() == platform::ElevationType::kFull &&
               platform::IsElevated();
    } catch (...) {
        Fail(HT_E_GENERAL);
    }
}

bool IsUacEnabled() {
    const registry::Key key =
        OpenForQuery(registry::Root::kLocalMachine,
                     u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
    registry::Value value;
    // A query error, such as a missing value, is thrown with its mapped status.
    if (const uint32_t error = key.QueryValue(u"EnableLUA", value)) FailSystem(error);
    uint32_t enabled = 0;
    // Only a 4-byte DWORD is read. Any other type or size leaves enabled at 0, and any value other
    // than 1 means UAC is reported off.
    if (value.type == registry::kDword && value.data.size() == sizeof enabled) {
        std::memcpy(&enabled, value.data.data(), sizeof enabled);
    }
    return enabled == 1;
}

std::optional<bool> IsStandardUserAccount() {
    try {
        return PrivilegeOf(platform::CurrentAccount()) == Privilege::kUser;
    } catch (...) {
        // A failed lookup is returned as nullopt instead of being thrown, so callers choose how to
        // report it.
        return std::nullopt;
    }
}

bool IsOnActiveConsole() {
    return platform::CurrentSessionId() == platform::ActiveConsoleSessionId();
}

}  // namespace tarvos::hostenv
