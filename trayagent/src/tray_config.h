#pragma once
// The tray's configuration file "QarnTSRConfig.xml" (a key/text file read like the language
// files): the delay before the plug-ins start, the plug-ins and the menu items, in file order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::trayagent {

struct PluginEntry {
    std::u16string name;
    std::u16string module;  // loaded as given
    std::string initProc;   // export names in the ANSI code page; empty when missing
    std::string uninitProc;
    std::string notifyProc;
};

// What choosing an item does, by its type.
enum ItemType : int {
    kItemNoNotify = 1,     // nothing, and the plug-ins are not told
    kItemStart = 2,        // Module without parameters
    kItemStartOpen = 301,  // Module " -o"
    kItemStartFile = 302,  // Module " -f"
};

struct MenuItem {
    int type = 0;
    std::u16string name;
    std::u16string module;
    std::u16string param;
    std::u16string titleKey;
    std::string titleProc;  // export of the library named by doProc giving the title
    std::string doProc;
    bool subMenu = true;  // set unless "SubMenu" is exactly "0"; such items are never shown
    std::string subMenuItemCountProc;
    std::string subMenuItemTextProc;
    std::string subMenuItemProc;
    std::string subMenuItemCheck;
};

struct TrayConfig {
    uint32_t delayMs = 0;
    std::vector<PluginEntry> plugins;
    std::vector<MenuItem> items;
};

// Reads the file at a Windows path; nullopt when it cannot be loaded.
std::optional<TrayConfig> ReadTrayConfig(std::u16string_view path);

// The items a menu shows: every item whose sub-menu flag is clear, in order.
std::vector<MenuItem> ShownItems(const TrayConfig& config);

// Items of these types carry a title and start their Module when chosen.
bool IsStartingType(int type);

// Items of the starting types, and every item with a TitleKey or TitleProc, carry a title of their
// own; the others keep the slot's text.
bool HasTitle(const MenuItem& item);

// The parameters an item's Module is started with.
std::u16string_view StartParameters(int type);

}  // namespace tarvos::trayagent
