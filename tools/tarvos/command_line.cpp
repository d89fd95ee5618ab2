/*
 * Parses the tarvos command line into an Invocation and holds each command's help text.
 * ParseCommandLine first looks for a help request, then names the command from the first argument.
 * "coffer" hands everything after it to ParseCofferCommandLine. The other commands go through
 * ScanArguments with kOptionDefinitions, and ApplyOption checks each option against the command's
 * own list before the files and option values are validated. CommandDefinitions is the single
 * table read by parsing, HelpText and CommandName.
 */
#include "command_line.h"

#include <array>

#include "option_scan.h"

namespace tarvos::cli {
namespace {

enum class Option { kHint, kSelfDecrypting, kOutputFolder, kPasswordFile, kHelp };

// The bool tells whether the option takes a value: --hint, --out and --password-file do, while
// --sfx, --help and -h do not. "-h" is a second spelling of help.
constexpr std::array kOptionDefinitions{
    OptionDefinition<Option>{"--hint", Option::kHint, true},
    OptionDefinition<Option>{"--sfx", Option::kSelfDecrypting, false},
    OptionDefinition<Option>{"--out", Option::kOutputFolder, true},
    OptionDefinition<Option>{"--password-file", Option::kPasswordFile, true},
    OptionDefinition<Option>{"--help", Option::kHelp, false},
    OptionDefinition<Option>{"-h", Option::kHelp, false},
};

// singleFile makes more than one FILE a usage error; help is the text shown for "tarvos COMMAND
// --help".
struct CommandDefinition {
    CommandKind command;
    std::string_view name;
    std::vector<Option> options;  // besides --help
    bool singleFile;
    std::string_view help;
};

constexpr std::string_view kOverview =
    "Usage: tarvos COMMAND [OPTIONS] FILE...\n"
    "       tarvos coffer ACTION [OPTIONS]\n"
    "\n"
    "Encrypts files with a password and opens them again.\n"
    "\n"
    "Commands:\n"
    "  encrypt FILE...   encrypt files into FILE.trv (or a self-decrypting FILE.exe)\n"
    "  decrypt FILE...   decrypt encrypted or self-decrypting files\n"
    "  check FILE        tell what FILE is and whether the password opens it\n"
    "  hint FILE         show the password hint stored in FILE\n"
    "  lock FILE         lock FILE: afterwards only its second key opens it\n"
    "  coffer ACTION     create, open, close, resize, move the encrypted drive;\n"
    "                    its status; its password (see 'tarvos coffer --help')\n"
    "\n"
    "The password is asked on the terminal, or read from the first line of\n"
    "--password-file FILE. Run 'tarvos COMMAND --help' for a command's options.\n"
    "\n"
    "Exit status: 0 success, 1 a file failed, 2 usage error, 130 cancelled (Ctrl-C).\n";

// A function-local static, built on the first call and shared by every later one. The coffer entry
// lists no options because coffer parses its own, and it takes its help from CofferHelpText.
const std::vector<CommandDefinition>& CommandDefinitions() {
    static const std::vector<CommandDefinition> definitions{
        {CommandKind::kEncrypt,
         "encrypt",
         {Option::kHint, Option::kSelfDecrypting, Option::kOutputFolder, Option::kPasswordFile},
         false,
         "Usage: tarvos encrypt FILE... [--hint TEXT] [--sfx] [--out DIR] [--password-file FILE]\n"
         "\n"
         "Encrypts each FILE into FILE.trv next to it (or in DIR). The password is asked\n"
         "twice; the files themselves are left as they are.\n"
         "\n"
         "  --hint TEXT           store TEXT as a password hint (readable without the password)\n"
         "  --sfx                 make a self-decrypting program FILE.exe instead\n"
         "  --out DIR             write the encrypted files into DIR\n"
         "  --password-file FILE  read the password from the first line of FILE\n"},
        {CommandKind::kDecrypt,
         "decrypt",
         {Option::kOutputFolder, Option::kPasswordFile},
         false,
         "Usage: tarvos decrypt FILE... [--out DIR] [--password-file FILE]\n"
         "\n"
         "Decrypts each encrypted or self-decrypting FILE under its original name, next to\n"
         "it (or in DIR), and prints the path of each file it wrote.\n"
         "\n"
         "  --out DIR             write the decrypted files into DIR\n"
         "  --password-file FILE  read the password from the first line of FILE\n"},
        {CommandKind::kCheck,
         "check",
         {Option::kPasswordFile},
         true,
         "Usage: tarvos check FILE [--password-file FILE]\n"
         "\n"
         "Tells whether FILE is an encrypted file, a self-decrypting file and locked, and\n"
         "whether the password opens it. Exit status 0 when it does.\n"
         "\n"
         "  --password-file FILE  read the password from the first line of FILE\n"},
        {CommandKind::kHint,
         "hint",
         {},
         true,
         "Usage: tarvos hint FILE\n"
         "\n"
         "Prints the password hint stored in the encrypted FILE, or says there is none.\n"},
        {CommandKind::kLock,
         "lock",
         {},
         true,
         "Usage: tarvos lock FILE\n"
         "\n"
         "Locks the encrypted FILE: afterwards its password no longer opens it, only its\n"
         "second key does.\n"},
        {CommandKind::kCoffer, "coffer", {}, false, CofferHelpText(std::nullopt)},
    };
    return definitions;
}

// A linear search; the logic_error marks a CommandKind with no table entry, not a user mistake.
const CommandDefinition& DefinitionOf(CommandKind command) {
    for (const auto& definition : CommandDefinitions()) {
        if (definition.command == command) return definition;
    }
    throw std::logic_error("command without a description");
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Applies one option of a command; throws UsageError when it does not belong to the command or
// was given before.
void ApplyOption(const CommandDefinition& command, const OptionDefinition<Option>& option,
                 std::string_view value, Invocation& invocation) {
    // Help is accepted for every command before the membership check, so "tarvos lock FILE --help"
    // works although lock's option list is empty.
    if (option.option == Option::kHelp) {
        invocation.helpRequested = true;
        return;
    }
    RequireOptionOf(command.name, command.options, option);
    switch (option.option) {
        case Option::kHint:
            SetOnce(invocation.hint, std::string(value), option.name);
            break;
        case Option::kOutputFolder:
            SetOnce(invocation.outputFolder, std::filesystem::path(value), option.name);
            break;
        case Option::kPasswordFile:
            SetOnce(invocation.passwordFile, std::filesystem::path(value), option.name);
            break;
        case Option::kSelfDecrypting:
            // A flag given twice simply stays true; only the options that carry a value go through
            // SetOnce.
            invocation.selfDecrypting = true;
            break;
        case Option::kHelp:
            break;
    }
}

}  // namespace

Invocation ParseCommandLine(std::span<const std::string_view> arguments) {
    Invocation invocation;
    if (arguments.empty()) {
        throw UsageError("no command given");
    }
    // Checked before the command is looked up. When the topic names no known command, command
    // stays empty and the overview is shown.
    if (const auto help = FindHelpRequest(arguments)) {
        invocation.helpRequested = true;
        if (const auto* definition = FindByName(CommandDefinitions(), help->topic))
            invocation.command = definition->command;
        return invocation;
    }
    const std::string_view first = arguments.front();
    const CommandDefinition* command = FindByName(CommandDefinitions(), first);
    if (command == nullptr) {
        throw UsageError("unknown command " + Quoted(first));
    }
    invocation.command = command->command;
    // Coffer arguments are never scanned with kOptionDefinitions, so files and the other options
    // stay empty for it.
    if (command->command == CommandKind::kCoffer) {
        invocation.coffer = ParseCofferCommandLine(arguments.subspan(1));
        return invocation;
    }

    ScanArguments(
        arguments.subspan(1), kOptionDefinitions,
        [&](std::string_view file) { invocation.files.emplace_back(file); },
        [&](const OptionDefinition<Option>& option, std::string_view value) {
            ApplyOption(*command, option, value, invocation);
        });
    // Help stops validation, so "tarvos encrypt --help" needs no FILE.
    if (invocation.helpRequested) {
        return invocation;
    }
    if (invocation.files.empty()) {
        throw UsageError(std::string(command->name) + " needs a FILE");
    }
    if (command->singleFile && invocation.files.size() > 1) {
        throw UsageError(std::string(command->name) + " takes a single FILE");
    }
    // Empty values are refused only after scanning; for example, an empty --out value passes
    // SetOnce but fails at the outputFolder check below.
    for (const auto& file : invocation.files) {
        if (file.empty()) throw UsageError("an empty file name was given");
    }
    if (invocation.outputFolder && invocation.outputFolder->empty()) {
        throw UsageError("--out needs a folder");
    }
    if (invocation.passwordFile && invocation.passwordFile->empty()) {
        throw UsageError("--password-file needs a file");
    }
    return invocation;
}

// With no command the overview is returned; otherwise DefinitionOf throws if the command has no
// table entry.
std::string_view HelpText(std::optional<CommandKind> command) {
    return command ? DefinitionOf(*command).help : kOverview;
}

std::string_view CommandName(CommandKind command) {
    return DefinitionOf(command).name;
}

}  // namespace tarvos::cli
