#pragma once
// A machine root per test with the product's layout and language files, list files, the engine
// run on a command line, and the question every test of a conversion asks: is each file either as
// it was or fully converted?

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cryptflow/cryption_impl.h"
#include "testing/file_status.h"
#include "testing/temp_machine_root.h"

namespace tarvos::cryptflow::test {

namespace fs = std::filesystem;
using tarvos::testing::StagingLeftovers;

inline constexpr char16_t kPassword[] = u"Tarvos 2026";
inline constexpr char16_t kWrongPassword[] = u"Tarvos 2025";

// Answers the engine's progress reports; records them.
struct ProgressRecorder {
    std::function<int32_t(std::u16string_view text, int32_t percent)> answer;
    std::vector<std::pair<std::u16string, int32_t>> reports;

    static int32_t Callback(void* context, const char16_t* text, int32_t percent);
};

// The paths of a list in a folder, or the parts of a decision about one file.
enum class FileState { kAsItWas, kConverted, kBoth, kLost };

class CryptFlowTest : public ::testing::Test {
protected:
    void SetUp() override;

    fs::path Work() const { return root_.work(); }
    static std::u16string Win(const fs::path& host);

    // A list file of these items (host paths, written as Windows paths) and the command line that
    // hands it over with the option ('e' or 'd').
    std::u16string ListCommand(char16_t option, const std::vector<fs::path>& items);

    // Initialises the engine on the command line; the engine keeps a pointer to the recorder.
    int32_t Init(CCryptionImpl& engine, const std::u16string& commandLine,
                 ProgressRecorder* progress = nullptr);

    // Encrypts (with kPassword unless told) or decrypts the items; answers DoCryption's result.
    int32_t Encrypt(const std::vector<fs::path>& items, const char16_t* password = kPassword,
                    const char16_t* hint = nullptr);
    int32_t Decrypt(const std::vector<fs::path>& items, const char16_t* password = kPassword);

    // Where the original's content is now: under its name, in its encrypted form (opened with the
    // password), in both or nowhere.
    FileState StateOf(const fs::path& original, std::string_view content,
                      const char16_t* password = kPassword);

    testing::TempMachineRoot root_;
    std::u16string commandLine_;

private:
    int lists_ = 0;
};

// Content that differs per seed, of the given size.
std::string Content(size_t size, uint32_t seed);

}  // namespace tarvos::cryptflow::test
