#pragma once
// Menus as a program builds them for the shell: popup menus of items at positions, each item a
// text with a command identifier, a submenu, a bitmap and a value of its owner's ("item data"),
// or a separator. A menu owns its submenus; every library of a process shares these types through
// the platform module, so a menu built by one library can be read by another.
//
// Bitmaps are loaded from BMP files (LoadImage with LR_LOADFROMFILE); a menu keeps a shared
// handle to its bitmap, so the loader may let its own go.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvos::platform {

// A loaded BMP picture: its file and size in pixels.
struct Bitmap {
    std::filesystem::path file;
    int32_t width = 0;
    int32_t height = 0;
};
using BitmapHandle = std::shared_ptr<const Bitmap>;

// Reads a BMP file's header; null when the file is missing or is no BMP picture.
BitmapHandle LoadBitmapFile(const std::filesystem::path& file);

class Menu;

// MENUITEMINFO's fields as the suite uses them.
struct MenuItem {
    bool separator = false;
    uint32_t id = 0;
    std::u16string text;
    std::unique_ptr<Menu> submenu;
    BitmapHandle bitmap;
    uintptr_t itemData = 0;

    static MenuItem Separator(uint32_t separatorId = 0) {
        MenuItem item;
        item.separator = true;
        item.id = separatorId;
        return item;
    }
};

class Menu {
public:
    Menu() = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // GetMenuItemCount.
    size_t ItemCount() const { return items_.size(); }
    // The item at a position; std::out_of_range past the end.
    const MenuItem& ItemAt(size_t position) const { return items_.at(position); }
    // InsertMenuItem by position: the item goes before the one at `position`; a position at or
    // past the end appends it. The menu takes the item's submenu.
    void Insert(size_t position, MenuItem item);
    // The item with that command identifier, looked for in the submenus too; null when none.
    const MenuItem* FindCommand(uint32_t id) const;

private:
    std::vector<MenuItem> items_;
};

// CreatePopupMenu: an empty menu, freed with its submenus when its owner lets it go.
inline std::unique_ptr<Menu> CreatePopupMenu() {
    return std::make_unique<Menu>();
}

}  // namespace tarvos::platform
