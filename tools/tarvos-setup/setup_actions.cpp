/*
 * Carries out install and uninstall inside the machine root. Windows-style layout paths are mapped
 * to host paths by ToHostPath. Install creates every layout folder with its mode and copies the
 * product files. It then writes the settings and account profiles, and adds each desktop
 * integration when its program is in the product folder. Uninstall removes the integrations first,
 * then the product folder, the settings and the shared data, and finally prunes parent folders
 * left empty. Both report each step on standard output.
 */
#include "setup_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

#include "account_profiles.h"
#include "decrypt_handler.h"
#include "file_handlers.h"
#include "file_manager_menus.h"
#include "gadget_entry.h"
#include "menu_launcher.h"
#include "platform/folder_security.h"
#include "platform/machine_root.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "product_copy.h"
#include "product_layout.h"
#include "product_settings.h"
#include "tray_autostart.h"

namespace tarvos::setup {
namespace {

namespace fs = std::filesystem;

// This program's presence in the product folder decides whether file handlers are registered.
constexpr char kStubProgram[] = "SealStub.exe";

std::string Shown(const std::u16string& windowsFolder) {
    // Gives the Windows form of a folder with a trailing backslash, used in report lines.
    return platform::WideToUtf8(windowsFolder) + "\\";
}

fs::path Host(const std::u16string& windowsPath) {
    return platform::ToHostPath(windowsPath);
}

// The folder with the layout's mode, owned by the installing account whoever made it before.
void EnsureFolder(const fs::path& folder, mode_t mode) {
    fs::create_directories(folder);
    // The folder is given to the effective user and group, so a folder some other account made
    // before setup still ends up owned by the installer.
    if (::chown(folder.c_str(), ::geteuid(), ::getegid()) != 0) {
        throw fs::filesystem_error("cannot take ownership of", folder,
                                   std::error_code(errno, std::generic_category()));
    }
    // The mode is set explicitly, because create_directories applies the umask; this is how the
    // sticky bit of 01777 is kept.
    fs::permissions(folder, fs::perms(mode));
}

// True when the folder holds nothing but (empty) folders.
bool HoldsNoFiles(const fs::path& folder) {
    // The iterator does not follow symlinks. A symlink, even one to a folder, counts as content,
    // and so does any file. An empty folder yields true.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory() || entry.is_symlink()) return false;
    }
    return true;
}

// Removes the folder when it is empty; the parents install made for the product ("Qarnco").
void RemoveIfEmpty(const fs::path& folder) {
    std::error_code ec;
    // Errors are absorbed through ec, so a folder that is missing or not empty is simply left in
    // place.
    if (fs::is_directory(folder, ec) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

}  // namespace

void Install(const fs::path& productSource) {
    std::cout << "Installing Tarvos " << TARVOS_VERSION << " into the machine root "
              << platform::MachineRoot().string() << "\n";
    // This is checked before anything is created, so a wrong --product leaves the machine root
    // untouched.
    if (!fs::is_directory(productSource)) {
        throw std::runtime_error("the product folder " + productSource.string() +
                                 " does not exist; nothing was installed");
    }
    // Folders and files get exactly the modes of the layout, whatever umask setup runs under.
    ::umask(022);
    // InstalledFolders lists parents before children, so each folder's parent already exists with
    // its final mode.
    for (const auto& folder : InstalledFolders()) {
        EnsureFolder(Host(folder.path), folder.mode);
    }
    // DriveUi: guests are shut out of the Coffer data folder.
    platform::ShutOutGuests(Host(CofferDataFolder()));
    std::cout << "  folder   " << Shown(ProductFolder())
              << " (Config, Layout, Language, help, locale, Icon, x86, log)\n"
              << "  folder   " << Shown(SharedDataFolder()) << " (Coffer)\n"
              << "  folder   " << Shown(CommonFilesFolder()) << "\n";

    // This runs after the product folder exists. When productSource is that folder itself, it
    // copies 0 files.
    const size_t copied = CopyProductFiles(productSource, Host(ProductFolder()));
    std::cout << "  files    " << copied << " copied from " << productSource.string() << "\n";

    // This throws on failure and leaves the folders and files in place; running install again
    // reuses them.
    WriteProductSettings(ProductFolder());
    std::cout << "  settings HKLM\\" << platform::WideToUtf8(kProductKey)
              << ": Version, AboutVerInfo, sSystemDir\n";
    WriteAccountProfiles();
    std::cout << "  accounts profile folders and ProfileList entries\n";
    const fs::path stubProgram = Host(ProductFolder()) / kStubProgram;
    if (fs::is_regular_file(stubProgram)) {
        RegisterFileHandlers(stubProgram, DefaultHandlerPlaces(), std::cout);
    } else {
        std::cout << "  handlers none: the product has no " << kStubProgram << "\n";
    }
    // MgrConsole
    if (fs::is_regular_file(Host(ProductFolder()) / "MgrConsole.exe")) {
        InstallMenuLauncher(kConsoleLauncher, Host(ProductFolder()) / "MgrConsole.exe",
                            platform::MachineRoot(), DefaultHandlerPlaces(), std::cout);
    }
    // SetupWizard
    if (fs::is_regular_file(Host(ProductFolder()) / "SetupWizard.exe")) {
        InstallMenuLauncher(kWizardLauncher, Host(ProductFolder()) / "SetupWizard.exe",
                            platform::MachineRoot(), DefaultHandlerPlaces(), std::cout);
    }
    // FileCrypt: double-clicked encrypted files.
    const fs::path fileCrypt = Host(ProductFolder()) / "FileCrypt.exe";
    // Without FileCrypt.exe, encrypted files get no opener; only a report line says so.
    if (fs::is_regular_file(fileCrypt)) {
        RegisterDecryptHandler(fileCrypt, DefaultDecryptHandlerPlaces(), std::cout);
    } else {
        std::cout << "  opener   none: the product has no FileCrypt.exe\n";
    }
    const fs::path menuHost = Host(ProductFolder()) / "tarvos-menu";
    if (fs::is_regular_file(menuHost)) {
        InstallFileManagerMenus(menuHost, DefaultMenuPlaces(), std::cout);
    } else {
        std::cout << "  menus    none: the product has no tarvos-menu\n";
    }
    // TrayAgent
    InstallTrayAutostart(Host(ProductFolder()), DefaultMenuPlaces(), std::cout);
    // DeskGadget
    InstallGadget(Host(ProductFolder()), platform::MachineRoot(), DefaultMenuPlaces().dataHome,
                  std::cout);
    std::cout << "Tarvos " << TARVOS_VERSION << " is installed.\n";
}

void Uninstall(bool purge) {
    std::cout << "Removing Tarvos from the machine root " << platform::MachineRoot().string()
              << "\n";
    // Only the product folder, the settings key and the shared data folder set this; integrations
    // removed earlier do not count toward the final message.
    bool removedAny = false;
    const fs::path product = Host(ProductFolder());
    // Integrations go before the product folder is deleted, because RemoveGadget needs the control
    // library still in place to unregister it.
    RemoveFileHandlers(product / kStubProgram, DefaultHandlerPlaces(), std::cout);
    RemoveDecryptHandler(product / "FileCrypt.exe", DefaultDecryptHandlerPlaces(), std::cout);
    RemoveFileManagerMenus(DefaultMenuPlaces(), std::cout);
    // MgrConsole
    RemoveMenuLauncher(kConsoleLauncher, product / "MgrConsole.exe", platform::MachineRoot(),
                       DefaultHandlerPlaces(), std::cout);
    // SetupWizard
    RemoveMenuLauncher(kWizardLauncher, product / "SetupWizard.exe", platform::MachineRoot(),
                       DefaultHandlerPlaces(), std::cout);
    // TrayAgent
    RemoveTrayAutostart(product, DefaultMenuPlaces(), std::cout);
    // DeskGadget
    RemoveGadget(product, platform::MachineRoot(), DefaultMenuPlaces().dataHome, std::cout);
    // symlink_status makes a product path that is a symlink, even a dangling one, count as
    // present.
    if (fs::exists(fs::symlink_status(product))) {
        fs::remove_all(product);
        std::cout << "  removed  " << Shown(ProductFolder()) << "\n";
        removedAny = true;
    }
    // This removes the vendor folder above the product only when nothing else is left in it.
    RemoveIfEmpty(product.parent_path());

    if (RemoveProductSettings()) {
        std::cout << "  removed  HKLM\\" << platform::WideToUtf8(kProductKey) << "\n";
        removedAny = true;
    }

    const fs::path shared = Host(SharedDataFolder());
    if (fs::exists(fs::symlink_status(shared))) {
        // Without --purge, the shared folder goes only when it holds nothing but empty folders.
        if (purge || HoldsNoFiles(shared)) {
            fs::remove_all(shared);
            std::cout << "  removed  " << Shown(SharedDataFolder()) << "\n";
            removedAny = true;
        } else {
            std::cout << "  kept     " << Shown(SharedDataFolder())
                      << ": it holds data (uninstall --purge removes it)\n";
        }
    }
    // DriveUi: the Coffer data folder goes only when no account's Coffer is left in it.
    const fs::path cofferData = Host(CofferDataFolder());
    // Each folder pruned here is the parent of the one before it: the data folder, then its
    // parent, then the vendor folder above both. Removing the child first lets the parent become
    // empty.
    RemoveIfEmpty(cofferData);
    RemoveIfEmpty(cofferData.parent_path());
    RemoveIfEmpty(shared.parent_path());
    // Removed integrations alone still lead to "was not installed".
    std::cout << (removedAny ? "Tarvos is removed.\n"
                             : "Tarvos was not installed; nothing to remove.\n");
}

}  // namespace tarvos::setup
