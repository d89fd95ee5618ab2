// tarvos decrypt FILE... [--out DIR]

#include <array>

#include "cipher_status.h"
#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "commands.h"
#include "console_output.h"
#include "file_batch.h"
#include "file_keys.h"
#include "file_kind.h"
#include "password_source.h"
#include "path_mapping.h"
#include "progress_display.h"

namespace tarvos::cli {
namespace {

namespace fs = std::filesystem;

// CipherCore writes up to 260 units; the rest stays zero.
using OutputPathBuffer = std::array<char16_t, 2 * 260>;

void DecryptOne(const fs::path& source, const std::optional<fs::path>& outputFolder,
                const FileKeys& keys) {
    RequireExistingFile(source);
    const std::u16string sourcePath = ToCipherCorePath(source);
    const std::u16string folderPath =
        ToCipherCorePath(outputFolder ? *outputFolder : fs::absolute(source).parent_path());
    // Anything else (also a file that is not encrypted at all) goes to the plain reader, which
    // says what is wrong with it.
    const bool payloadInResource = InspectFile(sourcePath).payloadInResource();

    OutputPathBuffer outputPath{};
    uint8_t usedSecondSlot = 0;
    uint32_t status = ZUZA_OK;
    {
        const ProgressDisplay progress(source.filename().string());
        const auto decrypt = payloadInResource ? &ZUZA_DualPasswordFileDecrypt_NewSelfExtracting
                                               : &ZUZA_DualPasswordFileDecryptW;
        const auto decryptWith = [&](const uint8_t* key) {
            return decrypt(sourcePath.c_str(), folderPath.c_str(), key, keys.secondSlot.data(),
                           int32_t(keys.length), outputPath.data(), &usedSecondSlot,
                           &ProgressDisplay::OnProgress);
        };
        status = decryptWith(keys.firstSlot.data());
        // The owner's master password opens the second slot through the personal file key.
        if (IsWrongPassword(status) && keys.masterPassword) {
            status = decryptWith(keys.secondSlot.data());
        }
    }
    if (status == ZUZA_E_EXISTS && outputPath[0] != 0) {
        throw CipherCoreError(status, FromCipherCorePath(outputPath.data()).string());
    }
    ThrowIfFailed(status);
    PrintResult(FromCipherCorePath(outputPath.data()).string());
}

}  // namespace

int RunDecrypt(const Invocation& invocation) {
    const auto outputFolder = ExistingOutputFolder(invocation.outputFolder);
    const FileKeys keys = [&] {
        const SecretPassword password =
            ObtainPassword(invocation.passwordFile, PasswordPurpose::kOpen);
        return DeriveFileKeys(password);
    }();
    return ForEachFile(invocation.files,
                       [&](const fs::path& source) { DecryptOne(source, outputFolder, keys); });
}

}  // namespace tarvos::cli
