#include <system_error>

#include "decrypt_request.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "stub_texts.h"

namespace tarvos::sealstub {
namespace {

namespace fs = std::filesystem;

// xdg-open: 3 no tool or application for the file, 4 the action failed (no handler took it).
constexpr int kHandlerNotFound = 3;
constexpr int kHandlerFailed = 4;

// A symbolic link stands for a shortcut: its target is opened instead.
fs::path ShortcutTarget(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_symlink(file, ec)) return file;
    const fs::path target = fs::read_symlink(file, ec);
    if (ec || target.empty()) return file;
    return target.is_absolute() ? target : (file.parent_path() / target).lexically_normal();
}

}  // namespace

OpenOutcome OpenWithDesktopHandler(const fs::path& file) {
    try {
        // An absolute path never starts with a dash, so the handler cannot take it for an option.
        const auto handler = platform::ShellOpen(fs::absolute(file).string(), {});
        const int code = platform::WaitForProcess(handler);
        if (code == 0) return OpenOutcome::kOpened;
        if (code == kHandlerNotFound || code == kHandlerFailed) return OpenOutcome::kNoAssociation;
        return OpenOutcome::kFailed;
    } catch (const platform::SystemError&) {
        return OpenOutcome::kFailed;
    }
}

void OpenDecryptedFile(const StubContext& context, const std::u16string& outputPath) {
    fs::path host;
    try {
        host = platform::ToHostPath(outputPath);
    } catch (const platform::SystemError&) {
        return;
    }
    if (!platform::FileExists(host)) return;
    if (const auto attributes = platform::GetFileAttributes(host);
        attributes && (*attributes & platform::kAttrHidden) != 0) {
        platform::SetFileAttributes(host, *attributes & ~uint32_t(platform::kAttrHidden));
    }
    const std::u16string question =
        context.module.path + std::u16string(StubText(TextId::kDecrypted, context.language));
    if (!context.messages.Ask(question)) return;

    if (platform::SplitPath(outputPath).extension.empty()) {
        context.opener.ChooseApplication(host);
        return;
    }
    const fs::path target = ShortcutTarget(host);
    if (context.opener.OpenWithDesktop(target) == OpenOutcome::kNoAssociation) {
        context.opener.ChooseApplication(target);
    }
}

}  // namespace tarvos::sealstub
