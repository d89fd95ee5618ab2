#pragma once
// The machine root: the folder that holds one Windows-like machine (drive table, machine settings,
// and later registry hives, product folder and profiles).
//
// The root is TARVOS_ROOT when that is set, else the installation default. A process may pin
// another root for itself (tests do), which is read before the environment.

#include <filesystem>
#include <optional>
#include <string>

namespace tarvos::platform {

std::filesystem::path MachineRoot();

// Pins the machine root of this process; an empty path returns to the environment/default.
void SetMachineRootForProcess(const std::filesystem::path& root);

// Machine settings are "name=value" lines in "machine.conf" at the root; '#' starts a comment.
std::optional<std::string> MachineSetting(const std::string& name);

}  // namespace tarvos::platform
