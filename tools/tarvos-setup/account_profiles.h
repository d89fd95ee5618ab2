#pragma once
// What the machine itself keeps about its accounts: a profile folder for each account in C:\Users
// and its "ProfileList" entry, and the machine's User Account Control switch.

namespace tarvos::setup {

// Makes the profile folders and writes HKLM "...\ProfileList\<SID>" "ProfileImagePath" for every
// account of the machine; sets "EnableLUA" to 1 unless the machine already has a value. Throws
// SystemError.
void WriteAccountProfiles();

}  // namespace tarvos::setup
