#pragma once
// A fresh machine root per test with an account's key-store folder given to KeyVault, and small
// wrappers over the exports that turn blocks into vectors.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_machine_root.h"

namespace tarvos::kvtest {

using Bytes = std::vector<uint8_t>;

struct KeyResult {
    std::optional<Bytes> key;
    uint32_t error = 0;
};

// RIZU_GetKeyFromKeyStore, checking that a failure reports a zero length.
KeyResult GetKey(int32_t index);

// ZUZA_PasswordTranscodeW of a wide password.
Bytes TranscodeW(std::u16string password, int32_t keyLength);

struct SealResult {
    std::optional<std::string> text;
    uint32_t error = 0;
};
SealResult Seal(std::string_view text, int32_t mode);

class VaultTest : public ::testing::Test {
protected:
    void SetUp() override;

    // "C:\Users\<account>\AppData\Local\Qarnco\Tarvos\Data\", as the suite passes it.
    static std::u16string FolderOf(std::u16string_view account);
    // Gives KeyVault the account's folder.
    void UseAccountFolder(std::u16string_view account);
    std::filesystem::path HostFolderOf(std::u16string_view account) const;
    std::filesystem::path StoreFile() const;
    // The names in the store's folder, to see that a refusal left no file behind.
    std::vector<std::string> FolderListing() const;

    testing::TempMachineRoot root_;
    std::u16string account_;
};

}  // namespace tarvos::kvtest
