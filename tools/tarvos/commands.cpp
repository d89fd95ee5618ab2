/*
 * Dispatches a parsed invocation to the command it names, and resolves the --out folder for the
 * file commands. Help is printed instead when it was asked for or no command was named.
 */
#include "commands.h"

#include <system_error>

#include "console_output.h"
#include "exit_codes.h"

namespace tarvos::cli {

int RunCommand(const Invocation& invocation) {
    if (invocation.helpRequested || !invocation.command) {
        PrintResultText(HelpText(invocation.command));
        return kExitSuccess;
    }
    switch (*invocation.command) {
        case CommandKind::kEncrypt:
            return RunEncrypt(invocation);
        case CommandKind::kDecrypt:
            return RunDecrypt(invocation);
        case CommandKind::kCheck:
            return RunCheck(invocation);
        case CommandKind::kHint:
            return RunHint(invocation);
        case CommandKind::kLock:
            return RunLock(invocation);
        case CommandKind::kCoffer:
            // A coffer command without its coffer settings exits as a usage error instead of
            // reading an empty optional.
            if (!invocation.coffer) return kExitUsage;
            return RunCoffer(*invocation.coffer);
    }
    return kExitUsage;
}

std::optional<std::filesystem::path> ExistingOutputFolder(
    const std::optional<std::filesystem::path>& folder) {
    if (!folder) return std::nullopt;
    std::error_code error;
    // The error_code overload keeps a failed lookup from throwing, so an unreadable path is
    // reported as missing.
    if (!std::filesystem::is_directory(*folder, error)) {
        throw RunError("the output folder " + folder->string() + " does not exist");
    }
    return std::filesystem::absolute(*folder);
}

}  // namespace tarvos::cli
