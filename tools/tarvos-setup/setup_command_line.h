#pragma once
// The command line of tarvos-setup.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tarvos::setup {

enum class Action { kInstall, kUninstall, kHelp };

struct SetupRequest {
    Action action = Action::kHelp;
    // install: the folder whose files make up the product (default: the running program's).
    std::optional<std::filesystem::path> productSource;
    // uninstall: also remove the shared data folder when it still holds data.
    bool purge = false;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError for anything it does not understand.
SetupRequest ParseSetupCommandLine(const std::vector<std::string_view>& arguments);

inline constexpr const char* kSetupUsage =
    "usage: tarvos-setup install [--product DIR]\n"
    "       tarvos-setup uninstall [--purge]\n"
    "\n"
    "Lays out the machine root (TARVOS_ROOT, default /var/lib/tarvos) for Tarvos, or removes it.\n"
    "Runs as root.\n"
    "\n"
    "  install      creates the product folder and copies the product's files into it, the\n"
    "               shared data folders and the product's machine settings; running it again\n"
    "               updates the files; registers SealStub.exe for self-decrypting files\n"
    "               (binfmt_misc when it is mounted and writable, and a MIME type with a\n"
    "               desktop entry in XDG_DATA_HOME) and puts the management console into\n"
    "               the desktop's application menu\n"
    "  --product DIR  the folder to copy the product from (default: this program's folder)\n"
    "  uninstall    removes the product folder, the product's machine settings, its file\n"
    "               handlers and menu entries, and the shared data folder when no data is\n"
    "               left in it\n"
    "  --purge      removes the shared data folder with everything in it\n"
    "\n"
    "exit status: 0 done, 1 failed, 2 command line not understood\n";

}  // namespace tarvos::setup
