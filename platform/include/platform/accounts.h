#pragma once
// Accounts, security identifiers, groups, elevation and sessions.
//
// The Linux user is the Windows account: its name is the login name, its SID is derived stably from
// the uid under the machine's authority: "<MachineSidPrefix()>-<RID>" with RID 500 for root (the
// built-in Administrator) and RID 1000 + uid for every other uid (so uid 1001 is RID 2001; the two
// ranges never meet). Members of sudo, wheel or adm (and root) are Administrators; members of the
// machine's guest group (machine setting "guest-group", default "guests") are Guests; every account
// is a User.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvos::platform {

inline constexpr char kSidAdministrators[] = "S-1-5-32-544";
inline constexpr char kSidUsers[] = "S-1-5-32-545";
inline constexpr char kSidGuests[] = "S-1-5-32-546";
inline constexpr char kSidInteractive[] = "S-1-5-4";
inline constexpr char kSidService[] = "S-1-5-6";
inline constexpr char kSidLocalSystem[] = "S-1-5-18";

struct Account {
    uint32_t uid = 0;
    std::u16string name;
    // The full name of the user database's comment field (its part before the first comma); empty
    // when none is recorded.
    std::u16string fullName;
    std::string sid;
    bool administrator = false;  // member of Administrators
    bool guest = false;          // member of Guests
    // The profile folder in the machine root (C:\Users\<name>) and its host path.
    std::u16string profile;
    std::filesystem::path profileHost;
};

// "S-1-5-21-<a>-<b>-<c>": the machine's own authority, three random 32-bit numbers made once per
// machine root and kept in its file "machine-sid" (made atomically: concurrent first callers
// agree). When the file is missing and the caller may not make it, the numbers come from a hash of
// the root's path, so they are still the same on every call.
std::string MachineSidPrefix();
std::string SidOfUid(uint32_t uid);
// The uid a SID of this machine stands for; nullopt for any other SID.
std::optional<uint32_t> UidOfSid(const std::string& sid);

Account CurrentAccount();
// The account the calling process acts as (its effective uid): the owner of the files it makes.
uint32_t CurrentUid();
// Root hands a file or folder it made for an account (a symbolic link itself, never what it points
// to) to that account and its primary group; for any other caller, or for root's own account, it
// stays as it is. Throws SystemError.
void GiveToAccount(const std::filesystem::path& path, const Account& account);
std::optional<Account> AccountByUid(uint32_t uid);
std::optional<Account> AccountBySid(const std::string& sid);
std::optional<Account> AccountByName(std::u16string_view name);
// The machine's interactive accounts: root and every user with a uid of 1000 or more and a login
// shell.
std::vector<Account> Accounts();

// The group SIDs of the calling process's token: Users, Administrators, Guests, Interactive (the
// process has a login session) or Service (it runs as a service of the machine's service manager).
std::vector<std::string> TokenGroups();

// 1 default (no split token), 2 full (elevated), 3 limited (an administrator not elevated).
enum class ElevationType { kDefault = 1, kFull = 2, kLimited = 3 };
ElevationType TokenElevationType();
bool IsElevated();

// The session of the calling process: its audit login session (/proc/self/sessionid), or 0 (the
// services' session) when it has none.
uint32_t CurrentSessionId();
// The session of the active console: the number in the machine root's file "console-session" when
// there is one, else the audit session of logind's active session on seat0, else 0.
uint32_t ActiveConsoleSessionId();

// The profile folders of the machine root ("C:\Users\<name>", with "AppData\Local" and
// "AppData\Roaming" below) exist for an account; creates them if not, owned by the account when
// the caller is root, the profile folder with mode 0700. Throws SystemError when it cannot.
void EnsureProfile(const Account& account);

}  // namespace tarvos::platform
