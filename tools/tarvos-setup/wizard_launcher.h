#pragma once
// The set-up wizard in the desktop's application menu: a desktop entry that starts
// SetupWizard.exe of the installed product in the machine root it was installed into, so that a
// user whose account is not set up yet can run it (the wizard ends at once for one that is).

#include <filesystem>
#include <ostream>
#include <string>

#include "file_handlers.h"

namespace tarvos::setup {

inline constexpr char kWizardLauncherName[] = "tarvos-setup-wizard";

// The entry for a wizard program in a machine root.
std::string WizardDesktopEntry(const std::filesystem::path& wizardProgram,
                               const std::filesystem::path& machineRoot);

// Writes <data>/applications/tarvos-setup-wizard.desktop, reporting the step; never throws.
void InstallWizardLauncher(const std::filesystem::path& wizardProgram,
                           const std::filesystem::path& machineRoot, const HandlerPlaces& places,
                           std::ostream& report);
// Removes the entry when it is this installation's (another's is left alone).
void RemoveWizardLauncher(const std::filesystem::path& wizardProgram,
                          const std::filesystem::path& machineRoot, const HandlerPlaces& places,
                          std::ostream& report);

}  // namespace tarvos::setup
