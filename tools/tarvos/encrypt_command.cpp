// tarvos encrypt FILE... [--hint TEXT] [--sfx] [--out DIR]

#include <string>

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
#include "platform/text.h"
#include "product_folder.h"
#include "progress_display.h"

namespace tarvos::cli {
namespace {

namespace fs = std::filesystem;

// CipherCore stores at most 1036 bytes of hint.
constexpr size_t kMaxHintUnits = 1036 / 2;

// Resolved once per run and shared, read-only, by every file's EncryptOne.
struct EncryptSettings {
    std::optional<fs::path> outputFolder;
    std::u16string hint;
    // Set for self-decrypting files: the template's Windows path.
    std::optional<std::u16string> stubTemplate;
};

// An absent hint gives an empty string, which EncryptOne passes to CipherCore as a null pointer.
// The length is counted in UTF-16 units against 1036 / 2 = 518, so a 518-unit hint passes and a
// 519-unit one throws UsageError.
std::u16string HintOf(const Invocation& invocation) {
    if (!invocation.hint) return {};
    std::u16string hint = platform::Utf8ToWide(*invocation.hint);
    if (hint.size() > kMaxHintUnits) {
        throw UsageError("the hint is longer than " + std::to_string(kMaxHintUnits) +
                         " characters");
    }
    return hint;
}

// The template is checked only when self-decrypting output was asked for. It must be a regular
// file now, so a missing template stops the run before any password is asked.
std::optional<std::u16string> StubTemplateFor(const Invocation& invocation) {
    if (!invocation.selfDecrypting) return std::nullopt;
    const fs::path stub = StubTemplatePath();
    std::error_code error;
    if (!fs::is_regular_file(stub, error)) {
        throw RunError("the self-decrypting program template " + stub.string() + " is missing");
    }
    return ToCipherCorePath(stub);
}

FileKeys KeysForNewFiles(const Invocation& invocation) {
    const SecretPassword password =
        ObtainPassword(invocation.passwordFile, PasswordPurpose::kProtect);
    // Refused once for the whole run, since every file of the run would get the same weakened key.
    if (!PasswordFitsCodePage(password)) {
        throw RunError(
            "the password has characters the system code page cannot hold; they would all count "
            "as '?', so choose another password");
    }
    return DeriveFileKeys(password);
}

void EncryptOne(const fs::path& source, const EncryptSettings& settings, const FileKeys& keys) {
    RequireExistingFile(source);
    // Without --out, each output lands beside its source. It is named with .exe for
    // self-decrypting output and .trv otherwise, so report.pdf becomes report.pdf.trv.
    const fs::path folder =
        settings.outputFolder ? *settings.outputFolder : fs::absolute(source).parent_path();
    const fs::path destination =
        folder / (source.filename().string() + (settings.stubTemplate ? ".exe" : ".trv"));
    const std::u16string sourcePath = ToCipherCorePath(source);
    const std::u16string destinationPath = ToCipherCorePath(destination);
    const char16_t* hint = settings.hint.empty() ? nullptr : settings.hint.c_str();

    uint32_t status = ZUZA_OK;
    {
        // The progress display is scoped to the CipherCore call, so it is destroyed before the
        // result line or any error is printed.
        const ProgressDisplay progress(source.filename().string());
        if (settings.stubTemplate) {
            status = ZUZA_DualPasswordFileEncrypt_NewSelfExtracting(
                sourcePath.c_str(), hint, destinationPath.c_str(), keys.firstSlot.data(),
                keys.secondSlot.data(), int32_t(keys.length), &ProgressDisplay::OnProgress,
                settings.stubTemplate->c_str());
        } else {
            status = ZUZA_DualPasswordFileEncryptW(sourcePath.c_str(), hint,
                                                   destinationPath.c_str(), keys.firstSlot.data(),
                                                   keys.secondSlot.data(), int32_t(keys.length), 0,
                                                   &ProgressDisplay::OnProgress, nullptr);
        }
    }
    // An existing destination is reported together with its path, so the message names the file
    // that blocks the write.
    if (status == ZUZA_E_EXISTS) {
        throw CipherCoreError(status, FromCipherCorePath(destinationPath).string());
    }
    ThrowIfFailed(status);
    PrintResult(FromCipherCorePath(destinationPath).string());
}

}  // namespace

// The option checks come first and the password is asked for last, so a bad hint, folder or
// template fails before any prompt. Anything thrown here ends the run before any file is touched.
int RunEncrypt(const Invocation& invocation) {
    EncryptSettings settings;
    settings.hint = HintOf(invocation);
    settings.outputFolder = ExistingOutputFolder(invocation.outputFolder);
    settings.stubTemplate = StubTemplateFor(invocation);
    const FileKeys keys = KeysForNewFiles(invocation);
    return ForEachFile(invocation.files,
                       [&](const fs::path& source) { EncryptOne(source, settings, keys); });
}

}  // namespace tarvos::cli
