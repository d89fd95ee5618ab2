/*
 * A test fixture that owns a temporary machine root and reaches each file two ways: Host gives its
 * path on the host file system, and Win gives the Windows-style path the exports take. Encrypt and
 * Decrypt wrap the dual-password file exports, with defaults for hint, folder and progress.
 */
#pragma once
// A machine root with a work folder, and short ways to call the file exports on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ciphercore/ciphercore.h"
#include "testing/cipher_inputs.h"
#include "testing/temp_machine_root.h"

namespace tarvos::ciphercore::test {

using tarvos::testing::PasswordKey;
using tarvos::testing::Pattern;

// Host files of a folder, staging files included.
std::vector<std::string> FolderListing(const std::filesystem::path& folder);

class FileFixture : public ::testing::Test {
protected:
    std::filesystem::path Host(const std::string& name) const { return root_.work() / name; }
    std::u16string Win(const std::string& name) const {
        return root_.workWin() + u"\\" + std::u16string(name.begin(), name.end());
    }
    std::filesystem::path WriteSource(const std::string& name, const std::string& bytes) const;

    uint32_t Encrypt(const std::string& source, const std::string& destination,
                     const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
                     const char16_t* hint = nullptr, ZUZA_ProgressFn progress = nullptr) const;
    struct Decrypted {
        uint32_t status = 0;
        std::u16string outputPath;
        // 0xEE means the export never wrote the flag; a successful call sets it to 0 or 1.
        uint8_t usedSecondSlot = 0xEE;
    };
    Decrypted Decrypt(const std::string& source, const std::vector<uint8_t>& key,
                      const std::vector<uint8_t>& secondSlotKey = {},
                      const std::u16string& folder = u"", ZUZA_ProgressFn progress = nullptr) const;

    // Used by the helpers and directly by tests, for work paths and machine settings.
    tarvos::testing::TempMachineRoot root_;
};

}  // namespace tarvos::ciphercore::test
