#pragma once
// KeyVault's C++ interface for the suite's own libraries: the master password's key and the
// location of the store. Every function works on the folder given to RIZU_InitKeyStore, never
// throws and returns a status of keyvault/status.h.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "keyvault/status.h"

#define KEYVAULT_CXX_API __attribute__((visibility("default")))

namespace tarvos::keyvault {

inline constexpr uint32_t kPersonalFileKeyIndex = 0;
inline constexpr uint32_t kMasterPasswordKeyIndex = 2;
inline constexpr char kKeyStoreFileName[] = "KeyStore.dat";

// Stores the master password's transcoded key (ZUZA_PasswordTranscodeW of the password: 16, 24 or
// 32 bytes) as key 2, replacing any earlier one.
KEYVAULT_CXX_API uint32_t SetMasterPasswordKey(std::span<const uint8_t> transcodedKey) noexcept;

// Removes key 2; RIZU_OK also when none was set.
KEYVAULT_CXX_API uint32_t RemoveMasterPasswordKey() noexcept;

KEYVAULT_CXX_API uint32_t HasMasterPasswordKey(bool& present) noexcept;

// The folder given to RIZU_InitKeyStore.
KEYVAULT_CXX_API uint32_t KeyStoreFolder(std::u16string& folder) noexcept;

// The host path of the store file in a key-store folder (a Windows path or an absolute host path).
KEYVAULT_CXX_API uint32_t KeyStoreFileOf(std::u16string_view folder,
                                         std::filesystem::path& file) noexcept;

}  // namespace tarvos::keyvault
