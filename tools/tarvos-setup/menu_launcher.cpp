/*
 * Builds, writes and removes the application-menu desktop entry for one product program.
 * LauncherDesktopEntry renders the text. Install checks that both paths are plain, then writes the
 * text atomically. Removal renders the same text again and deletes the file only on an exact
 * match, so an entry made for another program or machine root is kept.
 */
#include "menu_launcher.h"

#include <system_error>

namespace tarvos::setup {
namespace fs = std::filesystem;

namespace {

fs::path LauncherPath(const MenuLauncher& launcher, const HandlerPlaces& places) {
    // Install and removal share this path; for example kConsoleLauncher gives
    // <data>/applications/tarvos-console.desktop.
    return places.dataHome / "applications" / (std::string(launcher.fileName) + ".desktop");
}

}  // namespace

std::string LauncherDesktopEntry(const MenuLauncher& launcher, const fs::path& program,
                                 const fs::path& machineRoot) {
    std::string entry =
        std::string("[Desktop Entry]\nType=Application\nName=") + launcher.name + "\n";
    // A null genericName drops the line entirely, as with kGadgetLauncher.
    if (launcher.genericName != nullptr)
        entry += std::string("GenericName=") + launcher.genericName + "\n";
    // Exec sets TARVOS_ROOT through env, so the program runs against the machine root it was
    // installed into. Both paths are put inside double quotes without escaping.
    entry += std::string("Comment=") + launcher.comment +
             "\nExec=env \"TARVOS_ROOT=" + machineRoot.string() + "\" \"" + program.string() +
             "\"\nCategories=" + launcher.categories + "\nTerminal=false\n";
    return entry;
}

void InstallMenuLauncher(const MenuLauncher& launcher, const fs::path& program,
                         const fs::path& machineRoot, const HandlerPlaces& places,
                         std::ostream& report) {
    // Since the paths go into Exec as they are, a path that IsPlainPath rejects gets no entry and
    // only a report line.
    if (!IsPlainPath(program) || !IsPlainPath(machineRoot)) {
        report << "  " << launcher.shortName << " no menu entry: the path " << program.string()
               << " has characters a desktop entry cannot carry\n";
        return;
    }
    try {
        WriteFileAtomically(LauncherPath(launcher, places),
                            LauncherDesktopEntry(launcher, program, machineRoot));
        report << "  " << launcher.shortName << " in the application menu ("
               << LauncherPath(launcher, places).string() << ")\n";
    } catch (const fs::filesystem_error& e) {
        report << "  " << launcher.shortName << " no menu entry: " << e.what() << "\n";
    }
}

void RemoveMenuLauncher(const MenuLauncher& launcher, const fs::path& program,
                        const fs::path& machineRoot, const HandlerPlaces& places,
                        std::ostream& report) {
    std::error_code ec;
    const fs::path path = LauncherPath(launcher, places);
    // The whole file text is compared, so a hand-edited entry or another installation's entry
    // stays in place.
    if (fs::exists(path, ec) &&
        ReadText(path) == LauncherDesktopEntry(launcher, program, machineRoot)) {
        fs::remove(path, ec);
        report << "  removed  " << launcher.shortName << " menu entry " << path.string() << "\n";
    }
}

}  // namespace tarvos::setup
