#pragma once
// A program of the installed product in the desktop's application menu: a desktop entry that
// starts it in the machine root it was installed into.

#include <filesystem>
#include <ostream>
#include <string>

#include "file_handlers.h"

namespace tarvos::setup {

struct MenuLauncher {
    const char* fileName;                         // <data>/applications/<fileName>.desktop
    const char* shortName;                        // in the report
    const char* name;                             // Name=
    const char* genericName;                      // GenericName=, left out when null
    const char* comment;                          // Comment=
    const char* categories = "System;Security;";  // Categories=
};

inline constexpr MenuLauncher kConsoleLauncher{"tarvos-console", "console ", "Tarvos",
                                               "Data protection",
                                               "Encrypt files, open the Coffer and manage Tarvos"};
// The wizard ends at once for an account that is set up already.
inline constexpr MenuLauncher kWizardLauncher{"tarvos-setup-wizard", "wizard  ", "Tarvos Set-up",
                                              "Data protection set-up",
                                              "Choose your master password and set up your Coffer"};

// The desktop gadget's host: a utility beside the desktop rather than a menu entry of its own kind.
inline constexpr MenuLauncher kGadgetLauncher{
    "tarvos-gadget",
    "gadget  ",
    "Tarvos Gadget",
    nullptr,
    "The Coffer's state and commands, and a place to drop files to encrypt",
    "Utility;"};

// The entry for a program in a machine root.
std::string LauncherDesktopEntry(const MenuLauncher& launcher, const std::filesystem::path& program,
                                 const std::filesystem::path& machineRoot);

// Writes the entry, reporting the step; never throws.
void InstallMenuLauncher(const MenuLauncher& launcher, const std::filesystem::path& program,
                         const std::filesystem::path& machineRoot, const HandlerPlaces& places,
                         std::ostream& report);
// Removes the entry when it is this installation's (another's is left alone).
void RemoveMenuLauncher(const MenuLauncher& launcher, const std::filesystem::path& program,
                        const std::filesystem::path& machineRoot, const HandlerPlaces& places,
                        std::ostream& report);

}  // namespace tarvos::setup
