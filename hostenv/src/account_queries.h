#pragma once
// The calling process's account: group membership, the built-in Administrator, elevation, UAC and
// the session. Failures throw HostError.

#include <optional>
#include <string_view>

namespace tarvos::hostenv {

// Membership of a well-known group in the process's token; 3001 when the token cannot be read.
bool IsInGroup(std::string_view groupSid);
// Guests: on Windows 5.1 every account outside Administrators, elsewhere the Guests group.
bool IsGuest();
// The built-in Administrator account (its SID ends in -500); 3001 when it cannot be looked up.
bool IsBuiltinAdministrator();
// An Administrators member other than the built-in Administrator.
bool IsProtectedAdministrator();
bool IsRunningElevated();
// HKLM "...\Policies\System" "EnableLUA" = 1; a missing key or value throws the mapped status.
bool IsUacEnabled();
// The account's privilege level is that of a user; nullopt when the account cannot be looked up.
std::optional<bool> IsStandardUserAccount();
bool IsOnActiveConsole();

}  // namespace tarvos::hostenv
