/*
 * Opens the decrypted file once the user agrees. OpenDecryptedFile maps the output path to the
 * host, clears its hidden attribute and asks with the module's path. It then hands the file to the
 * ResultOpener, either to the chooser or to the desktop handler with a fallback to the chooser.
 */
#include <system_error>

#include "decrypt_request.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "stub_texts.h"

namespace tarvos::sealstub {

namespace fs = std::filesystem;

OpenOutcome OpenWithDesktopHandler(const fs::path& file) {
    // kFailed, and any value outside the three cases, ends at the final return.
    switch (platform::OpenDocument(file)) {
        case platform::DocumentOpening::kOpened:
            return OpenOutcome::kOpened;
        case platform::DocumentOpening::kNoAssociation:
            return OpenOutcome::kNoAssociation;
        case platform::DocumentOpening::kFailed:
            break;
    }
    return OpenOutcome::kFailed;
}

void OpenDecryptedFile(const StubContext& context, const std::u16string& outputPath) {
    fs::path host;
    try {
        host = platform::ToHostPath(outputPath);
    } catch (const platform::SystemError&) {
        // An output path that maps to no host path ends the step silently.
        return;
    }
    if (!platform::FileExists(host)) return;
    if (const auto attributes = platform::GetFileAttributes(host);
        attributes && (*attributes & platform::kAttrHidden) != 0) {
        // Only the hidden bit is cleared; the other attributes are written back as they were.
        platform::SetFileAttributes(host, *attributes & ~uint32_t(platform::kAttrHidden));
    }
    // The question names the stub module's path, not the output file's.
    const std::u16string question =
        context.module.path + std::u16string(StubText(TextId::kDecrypted, context.language));
    if (!context.messages.Ask(question)) return;

    // Without an extension there is nothing to look up, so the chooser gets the host path directly
    // and no shortcut is resolved.
    if (platform::SplitPath(outputPath).extension.empty()) {
        context.opener.ChooseApplication(host);
        return;
    }
    const fs::path target = platform::ShortcutTarget(host);
    // Only a missing association falls back to the chooser; kFailed ends without another attempt.
    if (context.opener.OpenWithDesktop(target) == OpenOutcome::kNoAssociation) {
        context.opener.ChooseApplication(target);
    }
}

}  // namespace tarvos::sealstub
