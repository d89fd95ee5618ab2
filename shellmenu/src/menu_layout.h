#pragma once
// The menu layouts: which entries the submenu shows for what the selection holds, and which
// command an entry's offset stands for.

#include <cstdint>
#include <optional>
#include <span>

namespace tarvos::shellmenu {

enum class Command { kEncrypt, kDecrypt, kMove };

// What the selection holds.
struct SelectionFacts {
    bool plain = false;      // P: some item is a plain file
    bool encrypted = false;  // E: some item is encrypted or is a folder
    bool movable = false;    // M: some item can be moved into the Coffer
};

// 0 (no submenu) to 7.
int LayoutOf(const SelectionFacts& facts);

// The entries of a layout, in order (command offsets 0, 1, 2); empty for layout 0 or an unknown
// one.
std::span<const Command> EntriesOf(int layout);

// The command an offset runs under a layout: decrypt for (2,0), (4,0), (6,0), (7,0); encrypt for
// (1,0), (4,1), (5,0), (7,1); move for every other pair, offered or not.
Command CommandOf(int layout, uint32_t offset);

// Whether the layout offers that offset.
bool Offers(int layout, uint32_t offset);

}  // namespace tarvos::shellmenu
