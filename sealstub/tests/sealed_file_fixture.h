#pragma once
// A machine root with the stub template in its work folder, and self-decrypting files made from
// it by CipherCore.dll.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decrypt_request.h"
#include "recording_stub.h"
#include "testing/cipher_inputs.h"
#include "testing/temp_machine_root.h"

namespace tarvos::sealstub::test {

using tarvos::testing::PasswordKey;
using tarvos::testing::Pattern;
std::string ReadBytes(const std::filesystem::path& path);
// Where the payload of a self-decrypting file's bytes lies.
struct PayloadPlace {
    size_t offset = 0;
    size_t size = 0;
};
PayloadPlace PayloadOf(const std::string& image);

class SealedFileTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::filesystem::path Host(const std::string& name) const { return root_.work() / name; }
    std::u16string Win(const std::string& name) const;

    // Seals a file of that name and contents as "<sealed>"; the keys are the first and second
    // slot's keys.
    void Seal(const std::string& name, const std::string& contents, const std::string& sealed,
              const std::vector<uint8_t>& first, const std::vector<uint8_t>& second,
              const char16_t* hint = nullptr);
    // Writes bytes as a new file (sealed files are read-only, mutations go to a copy).
    void WriteFile(const std::string& name, const std::string& bytes) const;

    uint32_t Run(const std::string& sealed, const DecryptRequest& request);

    tarvos::testing::TempMachineRoot root_;
    RecordingMessages messages_;
    RecordingOpener opener_;
    int32_t language_ = 0;
};

}  // namespace tarvos::sealstub::test
