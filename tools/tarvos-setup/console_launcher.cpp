/*
 * Builds a freedesktop desktop entry that starts the console program with TARVOS_ROOT set to the
 * machine root, and places it in the applications folder under places.dataHome. Installing refuses
 * paths that IsPlainPath rejects and reports filesystem errors instead of throwing them. Removal
 * deletes the file only when its text equals the entry this program and root would produce, so an
 * entry written for another installation stays.
 */
#include "console_launcher.h"

#include <system_error>

namespace tarvos::setup {
namespace fs = std::filesystem;

namespace {

fs::path LauncherPath(const HandlerPlaces& places) {
    return places.dataHome / "applications" / (std::string(kConsoleLauncherName) + ".desktop");
}

}  // namespace

// Exec runs env to set TARVOS_ROOT for the console. Both paths go inside double quotes without
// escaping, which is why InstallConsoleLauncher checks them with IsPlainPath first.
std::string ConsoleDesktopEntry(const fs::path& consoleProgram, const fs::path& machineRoot) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarvos\n"
           "GenericName=Data protection\n"
           "Comment=Encrypt files, open the Coffer and manage Tarvos\n"
           "Exec=env \"TARVOS_ROOT=" +
           machineRoot.string() + "\" \"" + consoleProgram.string() +
           "\"\n"
           "Categories=System;Security;\n"
           "Terminal=false\n";
}

void InstallConsoleLauncher(const fs::path& consoleProgram, const fs::path& machineRoot,
                            const HandlerPlaces& places, std::ostream& report) {
    if (!IsPlainPath(consoleProgram) || !IsPlainPath(machineRoot)) {
        report << "  console  no menu entry: the path " << consoleProgram.string()
               << " has characters a desktop entry cannot carry\n";
        return;
    }
    try {
        // The file is written through WriteFileAtomically, and only a filesystem_error from it is
        // caught and reported.
        WriteFileAtomically(LauncherPath(places), ConsoleDesktopEntry(consoleProgram, machineRoot));
        report << "  console  in the application menu (" << LauncherPath(places).string() << ")\n";
    } catch (const fs::filesystem_error& e) {
        report << "  console  no menu entry: " << e.what() << "\n";
    }
}

void RemoveConsoleLauncher(const fs::path& consoleProgram, const fs::path& machineRoot,
                           const HandlerPlaces& places, std::ostream& report) {
    std::error_code ec;
    const fs::path launcher = LauncherPath(places);
    // Compares against a freshly built entry, so a file edited by hand, or written for another
    // program or root, does not match and is left alone.
    if (fs::exists(launcher, ec) &&
        ReadText(launcher) == ConsoleDesktopEntry(consoleProgram, machineRoot)) {
        fs::remove(launcher, ec);
        report << "  removed  console menu entry " << launcher.string() << "\n";
    }
}

}  // namespace tarvos::setup
