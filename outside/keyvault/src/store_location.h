#pragma once
// Where the process's key store is: the folder given to RIZU_InitKeyStore, remembered for every
// thread, and the store file inside a folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvos::vault {

// Throws VaultError(RIZU_E_INVALID_ARGUMENT) for an empty folder or one no drive holds.
void RememberStoreFolder(std::u16string_view folder);

// Throws VaultError(RIZU_E_NOT_INITIALIZED) before RememberStoreFolder.
std::u16string RememberedStoreFolder();

// The host path of "KeyStore.dat" in a folder given as a Windows path (with or without the trailing
// backslash) or an absolute host path. Throws VaultError(RIZU_E_INVALID_ARGUMENT).
std::filesystem::path StoreFileOf(std::u16string_view folder);

}  // namespace tarvos::vault
