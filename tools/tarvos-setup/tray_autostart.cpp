/*
 * Writes and removes the login autostart entry that starts the product's TrayAgent.exe, and copies
 * the tray's SVG icons into the hicolor theme's scalable apps folder of the data home.
 * InstallTrayAutostart checks that the program exists and that its path passes IsPlainPath, writes
 * the entry built by TrayAutostartEntry, then copies each icon, writing a line to the report for
 * each step. RemoveTrayAutostart deletes the entry only when its Exec line names this product
 * folder's program, while the icons are removed in every case.
 */
#include "tray_autostart.h"

#include "file_handlers.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;

// Install and removal walk this same list, so an icon added here is both copied and later deleted.
constexpr char kTrayProgram[] = "TrayAgent.exe";
constexpr const char* kIcons[] = {"tarvos-tray.svg", "tarvos-tray-symbolic.svg",
                                  "tarvos-tray-open.svg", "tarvos-tray-open-symbolic.svg"};

fs::path EntryPath(const MenuPlaces& places) {
    return places.configHome / "autostart" / kTrayAutostartName;
}

fs::path IconFolder(const MenuPlaces& places) {
    return places.dataHome / "icons" / "hicolor" / "scalable" / "apps";
}

}  // namespace

// The program path goes into Exec without quotes, which is why InstallTrayAutostart refuses paths
// IsPlainPath rejects before calling this. Icon gives a theme icon name rather than a file, found
// through the icons copied into the hicolor folder.
std::string TrayAutostartEntry(const fs::path& trayProgram) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarvos\n"
           "Comment=The Tarvos icon in the notification area\n"
           "Exec=" +
           trayProgram.string() +
           "\n"
           "Icon=tarvos-tray\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void InstallTrayAutostart(const fs::path& productFolder, const MenuPlaces& places,
                          std::ostream& report) {
    const fs::path program = productFolder / kTrayProgram;
    // A missing program, or a folder of that name, makes is_regular_file false; then neither the
    // entry nor any icon is written.
    if (!fs::is_regular_file(program)) {
        report << "  tray     none: the product has no " << kTrayProgram << "\n";
        return;
    }
    if (!IsPlainPath(program)) {
        report << "  tray     not started at login: " << program.string()
               << " cannot stand in a desktop entry\n";
        return;
    }
    // An exception ends the install at the step that threw, so the entry can already be in place
    // when a later icon write fails.
    try {
        WriteFileAtomically(EntryPath(places), TrayAutostartEntry(program));
        report << "  tray     " << EntryPath(places).string() << "\n";
        for (const char* icon : kIcons) {
            const std::string svg = ReadText(productFolder / "Icon" / icon);
            // An empty read counts as a missing icon; it is reported and the remaining icons are
            // still copied.
            if (svg.empty()) {
                report << "  icon     missing: " << icon << " is not in the product\n";
                continue;
            }
            WriteFileAtomically(IconFolder(places) / icon, svg);
        }
        // Written after the loop even when some icons were reported missing.
        report << "  icons    " << IconFolder(places).string() << "\n";
    } catch (const std::exception& error) {
        report << "  tray     not started at login: " << error.what() << "\n";
    }
}

void RemoveTrayAutostart(const fs::path& productFolder, const MenuPlaces& places,
                         std::ostream& report) {
    std::error_code ec;
    const std::string entry = ReadText(EntryPath(places));
    // The match needs a newline on both sides, as Exec is never the entry's first line; so a
    // product at /opt/a does not claim an entry whose Exec is /opt/ab/TrayAgent.exe.
    if (!entry.empty() && entry.find("\nExec=" + (productFolder / kTrayProgram).string() + "\n") !=
                              std::string::npos) {
        // ec takes any error, so neither this nor the icon removals below throw.
        fs::remove(EntryPath(places), ec);
        report << "  removed  " << EntryPath(places).string() << "\n";
    }
    // The icons get no ownership check; they go even when the entry belonged to another
    // installation.
    for (const char* icon : kIcons)
        fs::remove(IconFolder(places) / icon, ec);
}

}  // namespace tarvos::setup
