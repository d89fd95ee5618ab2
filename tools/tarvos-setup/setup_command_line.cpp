/*
 * Parses the arguments after the program name into a SetupRequest: a command word first, then the
 * options that only that command accepts. Help with no further arguments returns the default
 * request, whose action is kHelp. Every other mistake throws UsageError, whose message main prints
 * before the usage text.
 */
#include "setup_command_line.h"

#include <string>

namespace tarvos::setup {

SetupRequest ParseSetupCommandLine(const std::vector<std::string_view>& arguments) {
    // An empty list means no arguments followed the program name.
    if (arguments.empty()) throw UsageError("no command given");
    SetupRequest request;
    const std::string_view command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        if (arguments.size() > 1) throw UsageError("help takes no arguments");
        // The request still holds its default action, kHelp.
        return request;
    }
    if (command == "install") {
        request.action = Action::kInstall;
    } else if (command == "uninstall") {
        request.action = Action::kUninstall;
    } else {
        throw UsageError("unknown command '" + std::string(command) + "'");
    }
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // Options are tied to the command, so --purge after install, or --product after uninstall,
        // falls through to the unknown-option error.
        if (request.action == Action::kInstall && option == "--product") {
            // An empty following argument is refused as well as a missing one; for example,
            // install --product "" fails here.
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                throw UsageError("--product needs a folder");
            }
            // A second --product is an error; it does not replace the first.
            if (request.productSource) throw UsageError("--product given twice");
            request.productSource = std::filesystem::path(arguments[++i]);
        } else if (request.action == Action::kUninstall && option == "--purge") {
            // Repeating --purge is accepted, since it only sets the flag.
            request.purge = true;
        } else {
            throw UsageError("unknown option '" + std::string(option) + "' for " +
                             std::string(command));
        }
    }
    return request;
}

}  // namespace tarvos::setup
