#pragma once
// The suite's context menu in the file managers that cannot load ShellMenu.dll: each entry runs
// tarvos-menu (the menu's host, in the product folder), which refuses a command the menu would not
// offer for the selection.
//
//   Dolphin  <data>/kio/servicemenus/tarvos-<command>.desktop (executable, as Plasma requires),
//            keyed on MIME types, in the submenu "Vinterra"
//   Nemo     <data>/nemo/actions/tarvos-<command>.nemo_action
//   Caja     <data>/file-manager/actions/tarvos-<command>.desktop
//   Thunar   <config>/Thunar/uca.xml, the file every custom action of the person shares: ours are
//            added and removed by their unique ids "tarvos-<command>"; the person's stay as they
//            are
//
// <command> is encrypt, decrypt or move. Encrypt and move are offered on every file
// (application/octet-stream, which every type is a kind of) and folder, decrypt on the suite's
// encrypted files (application/x-tarvos-encrypted) and folders.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace tarvos::setup {

struct MenuPlaces {
    std::filesystem::path dataHome;    // XDG_DATA_HOME
    std::filesystem::path configHome;  // XDG_CONFIG_HOME
};

// XDG_DATA_HOME and XDG_CONFIG_HOME, else ~/.local/share and ~/.config.
MenuPlaces DefaultMenuPlaces();

std::string DolphinServiceMenu(std::string_view command, const std::filesystem::path& menuHost);
std::string NemoAction(std::string_view command, const std::filesystem::path& menuHost);
std::string CajaAction(std::string_view command, const std::filesystem::path& menuHost);
// uca.xml with our actions in it (replacing ours from before), the person's kept as written.
std::string WithThunarActions(const std::string& ucaXml, const std::filesystem::path& menuHost);
// uca.xml without our actions.
std::string WithoutThunarActions(const std::string& ucaXml);

// Installs every file manager's entries for the host program; reports each. Never throws.
void InstallFileManagerMenus(const std::filesystem::path& menuHost, const MenuPlaces& places,
                             std::ostream& report);
// Removes ours (and only ours) again.
void RemoveFileManagerMenus(const MenuPlaces& places, std::ostream& report);

}  // namespace tarvos::setup
