#pragma once
// The tray resident at login: an XDG autostart entry that starts TrayAgent.exe from the product
// folder, and the tray's themed icons in the hicolor theme, where the panel looks a
// StatusNotifierItem's icon name up.
//
//   <config>/autostart/tarvos-tray.desktop
//   <data>/icons/hicolor/scalable/apps/tarvos-tray[-open][-symbolic].svg (the Coffer open)
//
// The icons come from the product's "Icon" folder.

#include <filesystem>
#include <ostream>
#include <string>

#include "file_manager_menus.h"

namespace tarvos::setup {

inline constexpr char kTrayAutostartName[] = "tarvos-tray.desktop";

std::string TrayAutostartEntry(const std::filesystem::path& trayProgram);

// Installs the entry and the icons for the product folder (a host path); reports each. Never
// throws: what cannot be installed is reported with the reason and left out.
void InstallTrayAutostart(const std::filesystem::path& productFolder, const MenuPlaces& places,
                          std::ostream& report);
// Removes the entry when it starts this product folder's resident, and the icons.
void RemoveTrayAutostart(const std::filesystem::path& productFolder, const MenuPlaces& places,
                         std::ostream& report);

}  // namespace tarvos::setup
