#pragma once
// The management console in the desktop's application menu: a desktop entry that starts
// MgrConsole.exe of the installed product in the machine root it was installed into.

#include <filesystem>
#include <ostream>
#include <string>

#include "file_handlers.h"

namespace tarvos::setup {

inline constexpr char kConsoleLauncherName[] = "tarvos-console";

// The entry for a console program in a machine root.
std::string ConsoleDesktopEntry(const std::filesystem::path& consoleProgram,
                                const std::filesystem::path& machineRoot);

// Writes <data>/applications/tarvos-console.desktop, reporting the step; never throws.
void InstallConsoleLauncher(const std::filesystem::path& consoleProgram,
                            const std::filesystem::path& machineRoot, const HandlerPlaces& places,
                            std::ostream& report);
// Removes the entry when it is this installation's (another's is left alone).
void RemoveConsoleLauncher(const std::filesystem::path& consoleProgram,
                           const std::filesystem::path& machineRoot, const HandlerPlaces& places,
                           std::ostream& report);

}  // namespace tarvos::setup
