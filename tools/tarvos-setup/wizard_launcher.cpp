/*
 * Builds, writes and removes the application-menu entry that runs the set-up wizard with
 * TARVOS_ROOT set to the machine root it belongs to. Install writes the entry only when both paths
 * pass IsPlainPath, and reports the result. Remove regenerates the entry from the same two paths
 * and deletes the file only when its text is exactly that, so an entry for another wizard or root
 * stays in place.
 */
#include "wizard_launcher.h"

#include <system_error>

namespace tarvos::setup {
namespace fs = std::filesystem;

namespace {

fs::path LauncherPath(const HandlerPlaces& places) {
    return places.dataHome / "applications" / (std::string(kWizardLauncherName) + ".desktop");
}

}  // namespace

// Both paths stand inside double quotes; for root /m and wizard /p/SetupWizard.exe the line reads
// Exec=env "TARVOS_ROOT=/m" "/p/SetupWizard.exe".
std::string WizardDesktopEntry(const fs::path& wizardProgram, const fs::path& machineRoot) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarvos Set-up\n"
           "GenericName=Data protection set-up\n"
           "Comment=Choose your master password and set up your Coffer\n"
           "Exec=env \"TARVOS_ROOT=" +
           machineRoot.string() + "\" \"" + wizardProgram.string() +
           "\"\n"
           "Categories=System;Security;\n"
           "Terminal=false\n";
}

void InstallWizardLauncher(const fs::path& wizardProgram, const fs::path& machineRoot,
                           const HandlerPlaces& places, std::ostream& report) {
    // Either path failing the check leaves no entry at all.
    if (!IsPlainPath(wizardProgram) || !IsPlainPath(machineRoot)) {
        report << "  wizard   no menu entry: the path " << wizardProgram.string()
               << " has characters a desktop entry cannot carry\n";
        return;
    }
    try {
        WriteFileAtomically(LauncherPath(places), WizardDesktopEntry(wizardProgram, machineRoot));
        report << "  wizard   in the application menu (" << LauncherPath(places).string() << ")\n";
    } catch (const fs::filesystem_error& e) {
        report << "  wizard   no menu entry: " << e.what() << "\n";
    }
}

void RemoveWizardLauncher(const fs::path& wizardProgram, const fs::path& machineRoot,
                          const HandlerPlaces& places, std::ostream& report) {
    std::error_code ec;
    const fs::path launcher = LauncherPath(places);
    // A whole-text comparison: an entry edited by hand, or one written for another root, is not
    // equal and is kept.
    if (fs::exists(launcher, ec) &&
        ReadText(launcher) == WizardDesktopEntry(wizardProgram, machineRoot)) {
        fs::remove(launcher, ec);
        report << "  removed  wizard menu entry " << launcher.string() << "\n";
    }
}

}  // namespace tarvos::setup
