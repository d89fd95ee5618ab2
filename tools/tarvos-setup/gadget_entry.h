#pragma once
// The desktop gadget: its control DeskGadget.dll registered (DllRegisterServer) and a desktop
// entry "<data>/applications/tarvos-gadget.desktop" that starts its host tarvos-gadget from the
// product folder in the machine root it was installed into.

#include <filesystem>
#include <ostream>

namespace tarvos::setup {

// Registers the control and writes the entry; reports each. Never throws.
void InstallGadget(const std::filesystem::path& productFolder,
                   const std::filesystem::path& machineRoot, const std::filesystem::path& dataHome,
                   std::ostream& report);
// Unregisters the control and removes the entry when it is ours (names this host).
void RemoveGadget(const std::filesystem::path& productFolder,
                  const std::filesystem::path& machineRoot, const std::filesystem::path& dataHome,
                  std::ostream& report);

}  // namespace tarvos::setup
