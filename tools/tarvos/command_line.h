#pragma once
// The tarvos command line: what the user asked for, and the help texts.

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "coffer_command_line.h"

namespace tarvos::cli {

enum class CommandKind { kEncrypt, kDecrypt, kCheck, kHint, kLock, kCoffer };

struct Invocation {
    // Empty only for "tarvos --help".
    std::optional<CommandKind> command;
    bool helpRequested = false;
    std::vector<std::filesystem::path> files;
    std::optional<std::string> hint;  // UTF-8, as typed
    bool selfDecrypting = false;
    std::optional<std::filesystem::path> outputFolder;
    std::optional<std::filesystem::path> passwordFile;
    // "coffer": its action and options, parsed on their own.
    std::optional<CofferInvocation> coffer;
};

// A command line that cannot be understood; what() says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Throws UsageError.
Invocation ParseCommandLine(std::span<const std::string_view> arguments);

// The overview ("tarvos --help") or one command's help.
std::string_view HelpText(std::optional<CommandKind> command);

std::string_view CommandName(CommandKind command);

}  // namespace tarvos::cli
