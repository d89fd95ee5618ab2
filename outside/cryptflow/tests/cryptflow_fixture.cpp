/*
 * Test fixture behind the cryptflow suites. It stages the product's window files into the machine
 * root and writes UTF-16LE list files that it turns into -e or -d command lines. It runs
 * CCryptionImpl through Init, then SetNewPassword or SetInputPwd, then DoCryption. It judges each
 * file's outcome by opening the .trv copy with the cipher core. ListCommand and StateOf share the
 * lists_ counter, so every list file and scratch folder in one test gets a distinct numbered name.
 */
#include "cryptflow_fixture.h"

#include <array>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "platform/staged_file.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "testing/cipher_inputs.h"

namespace tarvos::cryptflow::test {

using tarvos::testing::ReadFileBytes;
using tarvos::testing::WriteFileBytes;

// The engine calls back with the context given in Init, which is the recorder itself. A null text
// is recorded as empty, and without an answer function every report is answered 0.
int32_t ProgressRecorder::Callback(void* context, const char16_t* text, int32_t percent) {
    auto* self = static_cast<ProgressRecorder*>(context);
    const std::u16string_view shown = text != nullptr ? std::u16string_view(text) : u"";
    self->reports.emplace_back(std::u16string(shown), percent);
    return self->answer ? self->answer(shown, percent) : 0;
}

void CryptFlowTest::SetUp() {
    // The engine's window finds the layout and the language where the product keeps them.
    const fs::path product = platform::ToHostPath(ProductUtility::GetPath(0));
    const fs::path staged = TARVOS_PRODUCT_DIR;
    fs::create_directories(product / "Layout");
    fs::create_directories(product / "Language");
    // Copied with default options, so a file already at the target makes copy_file throw; the
    // product folder has to be fresh for each test.
    fs::copy_file(staged / "Layout/FrameLayout.XML", product / "Layout/FrameLayout.XML");
    fs::copy_file(staged / "Language/English.lng", product / "Language/English.lng");
    fs::create_directories(Work());
}

std::u16string CryptFlowTest::Win(const fs::path& host) {
    return platform::ToWindowsPath(host);
}

std::u16string CryptFlowTest::ListCommand(char16_t option, const std::vector<fs::path>& items) {
    std::string bytes;
    for (const fs::path& item : items) {
        // Each UTF-16 code unit is written low byte first, and each path ends in a newline unit:
        // u"C:" becomes the bytes 'C',0,':',0 followed by 0x0A,0.
        for (const char16_t unit : Win(item) + u"\n") {
            bytes.push_back(char(unit & 0xFF));
            bytes.push_back(char(unit >> 8));
        }
    }
    // The counter is pre-incremented, so the first list of a test is list-1.txt.
    const fs::path list = root_.root() / ("list-" + std::to_string(++lists_) + ".txt");
    WriteFileBytes(list, bytes);
    // The result has the form -e "<Windows path of the list>".
    return std::u16string(u"-") + option + u" \"" + Win(list) + u"\"";
}

int32_t CryptFlowTest::Init(CCryptionImpl& engine, const std::u16string& commandLine,
                            ProgressRecorder* progress) {
    // Stored in the fixture so that the c_str pointer placed in init refers to storage that
    // outlives this call.
    commandLine_ = commandLine;
    const CryptionInit init{progress != nullptr ? &ProgressRecorder::Callback : nullptr, progress,
                            commandLine_.c_str()};
    return engine.InitCryptionImpl(init);
}

int32_t CryptFlowTest::Encrypt(const std::vector<fs::path>& items, const char16_t* password,
                               const char16_t* hint) {
    CCryptionImpl engine;
    // Distinct negative results tell an Init failure (-1) from a refused password (-2); otherwise
    // DoCryption's own result is returned.
    if (Init(engine, ListCommand(u'e', items)) != 0) return -1;
    if (engine.SetNewPassword(password, hint) != 0) return -2;
    return engine.DoCryption();
}

int32_t CryptFlowTest::Decrypt(const std::vector<fs::path>& items, const char16_t* password) {
    CCryptionImpl engine;
    if (Init(engine, ListCommand(u'd', items)) != 0) return -1;
    // SetInputPwd's result is not checked, so a wrong password shows up only in DoCryption's
    // result.
    engine.SetInputPwd(password);
    return engine.DoCryption();
}

FileState CryptFlowTest::StateOf(const fs::path& original, std::string_view content,
                                 const char16_t* password) {
    // Counts as unchanged only if the file still exists with exactly the given bytes.
    const bool asItWas = fs::exists(original) && ReadFileBytes(original) == content;
    const fs::path encrypted = original.string() + ".trv";
    bool converted = false;
    if (fs::exists(encrypted)) {
        const fs::path out = root_.root() / ("opened-" + std::to_string(++lists_));
        fs::create_directories(out);
        // The key is derived from the same password text, converted to ANSI, that the encryption
        // is expected to have used.
        const std::vector<uint8_t> key =
            tarvos::testing::PasswordKey(platform::WideToAnsi(password), 24);
        std::array<char16_t, 520> output{};
        uint8_t second = 0;
        const uint32_t status =
            ZUZA_DualPasswordFileDecryptW(Win(encrypted).c_str(), Win(out).c_str(), key.data(),
                                          nullptr, 0, output.data(), &second, nullptr);
        // Converted means the decryption succeeded and produced a file named like the original
        // with the original bytes. The scratch folder is removed either way.
        converted = status == ZUZA_OK && ReadFileBytes(out / original.filename()) == content;
        fs::remove_all(out);
    }
    // Both copies intact gives kBoth, and neither gives kLost.
    if (asItWas && converted) return FileState::kBoth;
    if (asItWas) return FileState::kAsItWas;
    return converted ? FileState::kConverted : FileState::kLost;
}

std::string Content(size_t size, uint32_t seed) {
    return tarvos::testing::Pattern(size, seed);
}

}  // namespace tarvos::cryptflow::test
