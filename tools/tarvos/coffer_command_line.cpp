/*
 * Parses the arguments that follow "tarvos coffer" into a CofferInvocation. The first argument
 * chooses a row of ActionDefinitions, which says which options the action accepts, whether it
 * takes an IMAGE operand, whether --size is required, and its help text. ScanArguments splits the
 * rest into operands and options; ApplyOption checks and stores each option, and the operand and
 * size rules are checked once scanning is done. A help request returns early and skips those
 * checks; every other mistake becomes a UsageError.
 */
#include "coffer_command_line.h"

#include <charconv>
#include <string>
#include <vector>

#include "command_line.h"
#include "option_scan.h"

namespace tarvos::cli {
namespace {

// kHelp is accepted by every action, so it is not listed in the per-action option lists.
enum class CofferOption { kSize, kPasswordFile, kNewPasswordFile, kHelp };

using CofferOptionDefinition = OptionDefinition<CofferOption>;

// The third field is true for the options ApplyOption requires a non-empty value for, and false
// for the two help spellings.
constexpr CofferOptionDefinition kCofferOptions[] = {
    {"--size", CofferOption::kSize, true},
    {"--password-file", CofferOption::kPasswordFile, true},
    {"--new-password-file", CofferOption::kNewPasswordFile, true},
    {"--help", CofferOption::kHelp, false},
    {"-h", CofferOption::kHelp, false},
};

enum class ImageArgument { kNone, kOptional, kRequired };

// One row per action: options lists the extras RequireOptionOf accepts for it, image says how many
// operands are allowed, sizeRequired makes --size mandatory, help is that action's usage text.
struct ActionDefinition {
    CofferAction action;
    std::string_view name;
    std::vector<CofferOption> options;  // besides --help
    ImageArgument image;
    bool sizeRequired;
    std::string_view help;
};

constexpr std::string_view kCofferOverview =
    "Usage: tarvos coffer ACTION [OPTIONS]\n"
    "\n"
    "The Coffer: an encrypted drive kept in an image file, shown as a drive letter\n"
    "while it is open.\n"
    "\n"
    "Actions:\n"
    "  create IMAGE --size MB   make a new Coffer of MB megabytes (left closed)\n"
    "  open [IMAGE]             open the Coffer: its drive letter appears\n"
    "  close                    close the Coffer: its drive letter goes\n"
    "  status                   show whether it is open, its drive letter and size\n"
    "  resize --size MB         give the Coffer a new size, keeping its files\n"
    "  move IMAGE               move the Coffer's image to another place\n"
    "  passwd                   change the Coffer's password\n"
    "\n"
    "Passwords are asked on the terminal, or read from the first line of\n"
    "--password-file FILE. Run 'tarvos coffer ACTION --help' for an action's options.\n"
    "\n"
    "Exit status: 0 success, 1 the action failed, 2 usage error.\n";

// A function-local static built on first use; it cannot be constexpr because each row holds a
// std::vector.
const std::vector<ActionDefinition>& ActionDefinitions() {
    static const std::vector<ActionDefinition> definitions{
        {CofferAction::kCreate,
         "create",
         {CofferOption::kSize, CofferOption::kPasswordFile},
         ImageArgument::kRequired,
         true,
         "Usage: tarvos coffer create IMAGE --size MB [--password-file FILE]\n"
         "\n"
         "Makes a new Coffer of MB megabytes in the image file IMAGE (ending in .vmdf;\n"
         "the file takes 20 MB more) and leaves it closed. The password, asked twice, is\n"
         "stored sealed for this account and unlocks the Coffer from then on.\n"
         "\n"
         "  --size MB             the Coffer's size, 10 MB or more\n"
         "  --password-file FILE  read the password from the first line of FILE\n"},
        {CofferAction::kOpen,
         "open",
         {},
         ImageArgument::kOptional,
         false,
         "Usage: tarvos coffer open [IMAGE]\n"
         "\n"
         "Opens the Coffer (or the image IMAGE) with the stored password and prints its\n"
         "drive letter and folder.\n"},
        {CofferAction::kClose,
         "close",
         {},
         ImageArgument::kNone,
         false,
         "Usage: tarvos coffer close\n"
         "\n"
         "Closes the open Coffer: its drive letter goes.\n"},
        {CofferAction::kStatus,
         "status",
         {},
         ImageArgument::kNone,
         false,
         "Usage: tarvos coffer status\n"
         "\n"
         "Prints whether the Coffer is open or closed, its drive letter, its size and\n"
         "used space, and its image file.\n"},
        {CofferAction::kResize,
         "resize",
         {CofferOption::kSize},
         ImageArgument::kNone,
         true,
         "Usage: tarvos coffer resize --size MB\n"
         "\n"
         "Gives the closed or open Coffer a new size of MB megabytes; every file is\n"
         "copied into the new image and checked. The Coffer is left closed.\n"
         "\n"
         "  --size MB  the new size, 10 MB or more\n"},
        {CofferAction::kMove,
         "move",
         {},
         ImageArgument::kRequired,
         false,
         "Usage: tarvos coffer move IMAGE\n"
         "\n"
         "Moves the Coffer's image to IMAGE (ending in .vmdf), for example onto another\n"
         "drive. The Coffer is left closed.\n"},
        {CofferAction::kPasswd,
         "passwd",
         {CofferOption::kPasswordFile, CofferOption::kNewPasswordFile},
         ImageArgument::kNone,
         false,
         "Usage: tarvos coffer passwd [--password-file FILE] [--new-password-file FILE]\n"
         "\n"
         "Changes the Coffer's password: the current one is checked, the new one (asked\n"
         "twice) replaces it and is stored for this account. An open Coffer is closed.\n"
         "\n"
         "  --password-file FILE      read the current password from the first line of FILE\n"
         "  --new-password-file FILE  read the new password from the first line of FILE\n"},
    };
    return definitions;
}

// Reached only for a CofferAction that has no row in ActionDefinitions.
const ActionDefinition& DefinitionOf(CofferAction action) {
    for (const auto& definition : ActionDefinitions()) {
        if (definition.action == action) return definition;
    }
    throw std::logic_error("action without a description");
}

int32_t ParseSize(std::string_view text) {
    int64_t value = 0;
    // from_chars accepts neither leading spaces nor a '+', and a value too large for int64 also
    // ends in the first error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text: "12MB" stops at 'M' and is refused.
    if (error != std::errc() || end != text.data() + text.size()) {
        throw UsageError("--size takes a whole number of megabytes, not '" + std::string(text) +
                         "'");
    }
    // The range check runs on the 64-bit value, before narrowing to int32.
    if (value < kMinCofferMB || value > kMaxCofferMB) {
        throw UsageError("--size must lie between " + std::to_string(kMinCofferMB) + " and " +
                         std::to_string(kMaxCofferMB) + " MB");
    }
    return int32_t(value);
}

void ApplyOption(const ActionDefinition& action, const CofferOptionDefinition& option,
                 std::string_view value, CofferInvocation& invocation) {
    // Help is taken before the per-action check, so any action accepts --help or -h.
    if (option.option == CofferOption::kHelp) {
        invocation.helpRequested = true;
        return;
    }
    // Options that are known to the scanner but not to this action are checked here against the
    // action's list.
    RequireOptionOf("coffer " + std::string(action.name), action.options, option);
    // Every option except help needs a non-empty value.
    if (value.empty()) throw UsageError(std::string(option.name) + " needs a value");
    switch (option.option) {
        case CofferOption::kSize:
            SetOnce(invocation.sizeMB, ParseSize(value), option.name);
            break;
        case CofferOption::kPasswordFile:
            SetOnce(invocation.passwordFile, std::filesystem::path(value), option.name);
            break;
        case CofferOption::kNewPasswordFile:
            SetOnce(invocation.newPasswordFile, std::filesystem::path(value), option.name);
            break;
        case CofferOption::kHelp:
            break;
    }
}

}  // namespace

CofferInvocation ParseCofferCommandLine(std::span<const std::string_view> arguments) {
    CofferInvocation invocation;
    if (arguments.empty()) throw UsageError("coffer needs an action");
    // A help request is handled before the action is checked; when its topic names no action,
    // action stays empty and CofferHelpText gives the overview.
    if (const auto help = FindHelpRequest(arguments)) {
        invocation.helpRequested = true;
        if (const auto* definition = FindByName(ActionDefinitions(), help->topic))
            invocation.action = definition->action;
        return invocation;
    }
    const std::string_view first = arguments.front();
    const ActionDefinition* action = FindByName(ActionDefinitions(), first);
    if (action == nullptr) throw UsageError("unknown coffer action '" + std::string(first) + "'");
    invocation.action = action->action;

    std::vector<std::string_view> operands;
    // subspan(1) skips the action name already matched.
    ScanArguments(
        arguments.subspan(1), kCofferOptions,
        [&](std::string_view operand) { operands.push_back(operand); },
        [&](const CofferOptionDefinition& option, std::string_view value) {
            ApplyOption(*action, option, value, invocation);
        });
    // Help seen while scanning skips the operand and size checks, so "coffer create --help" needs
    // neither IMAGE nor --size.
    if (invocation.helpRequested) return invocation;

    const std::string command = "coffer " + std::string(action->name);
    // Checked in this order: "coffer close x" fails as taking no IMAGE, "coffer move a b" as
    // taking a single IMAGE, and "coffer move" as needing one.
    if (action->image == ImageArgument::kNone && !operands.empty()) {
        throw UsageError(command + " takes no IMAGE");
    }
    if (operands.size() > 1) throw UsageError(command + " takes a single IMAGE");
    if (action->image == ImageArgument::kRequired && operands.empty()) {
        throw UsageError(command + " needs an IMAGE");
    }
    if (!operands.empty()) {
        if (operands.front().empty()) throw UsageError("an empty image name was given");
        invocation.image = std::filesystem::path(operands.front());
    }
    // Checked after scanning, as --size may come anywhere after the action.
    if (action->sizeRequired && !invocation.sizeMB) {
        throw UsageError(command + " needs --size MB");
    }
    return invocation;
}

// Without an action the overview is returned; with one, its row's help text.
std::string_view CofferHelpText(std::optional<CofferAction> action) {
    return action ? DefinitionOf(*action).help : kCofferOverview;
}

std::string_view CofferActionName(CofferAction action) {
    return DefinitionOf(action).name;
}

}  // namespace tarvos::cli
