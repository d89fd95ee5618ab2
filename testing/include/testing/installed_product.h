#pragma once
// A built product folder installed on a test's machine root, as the installer and a first logon
// leave it for the calling account.

#include <filesystem>
#include <string>

namespace tarvos::testing {

// The Windows form of a host path on drive Z: ("/a/b" is "Z:\a\b").
std::u16string WindowsPathOfHost(const std::filesystem::path& host);

// Makes the folder the product folder of the machine and of the calling account (sSystemDir of
// "Software\Qarnco Tarvos" in HKLM and HKCU) and gives the account its profile folders and its
// ProfileList entry. Fails the test (gtest) when a step fails.
void UseProductFolder(const std::filesystem::path& productFolder);

}  // namespace tarvos::testing
