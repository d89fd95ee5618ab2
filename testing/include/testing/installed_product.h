#pragma once
// A built product folder installed on a test's machine root, as the installer and a first logon
// leave it for the calling account.

#include <filesystem>
#include <string>

#include "testing/temp_machine_root.h"

namespace tarvos::testing {

// The Windows form of a host path on drive Z: ("/a/b" is "Z:\a\b").
std::u16string WindowsPathOfHost(const std::filesystem::path& host);

// Makes the folder the product folder of the machine and of the calling account (sSystemDir of
// "Software\Qarnco Tarvos" in HKLM and HKCU) and gives the account its profile folders and its
// ProfileList entry. Fails the test (gtest) when a step fails.
void UseProductFolder(const std::filesystem::path& productFolder);

// The suite as installed for the calling account in a test's machine root, for tests that start
// the suite's programs: the default drive table (C: under the root, Z: at /), TARVOS_ROOT set so
// the programs started see the root, UseProductFolder, and set-up done for the account. In
// tarvos_testing_product, which links ProdUtil so that the base fixtures stay free of the product.
void InstallProductForCurrentAccount(const TempMachineRoot& root,
                                     const std::filesystem::path& productFolder);

}  // namespace tarvos::testing
