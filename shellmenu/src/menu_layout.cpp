/*
 * Turns the three selection facts into a layout number and a layout into its submenu entries. An
 * entry's position in the layout is the offset the menu reports for it.
 */
#include "menu_layout.h"

#include <array>
#include <vector>

namespace tarvos::shellmenu {
namespace {

using enum Command;

// Indexed by layout number; each entry list is in submenu order.
const std::array<std::vector<Command>, 8>& Layouts() {
    static const std::array<std::vector<Command>, 8> layouts = {{
        {},
        {kEncrypt},
        {kDecrypt},
        {kMove},
        {kDecrypt, kEncrypt},
        {kEncrypt, kMove},
        {kDecrypt, kMove},
        {kDecrypt, kEncrypt, kMove},
    }};
    return layouts;
}

}  // namespace

int LayoutOf(const SelectionFacts& facts) {
    // The layouts of one fact are 1 to 3, of two 4 to 6, of all three 7.
    const bool p = facts.plain, e = facts.encrypted, m = facts.movable;
    if (p && e && m) return 7;
    if (e && m) return 6;
    if (p && m) return 5;
    if (p && e) return 4;
    if (m) return 3;
    if (e) return 2;
    if (p) return 1;
    return 0;
}

std::span<const Command> EntriesOf(int layout) {
    if (layout < 0 || layout > 7) return {};
    return Layouts()[size_t(layout)];
}

Command CommandOf(int layout, uint32_t offset) {
    // The table is repeated here by hand; for example, (7,1) gives encrypt while (5,1) gives move.
    if (offset == 0 && (layout == 2 || layout == 4 || layout == 6 || layout == 7)) return kDecrypt;
    if ((offset == 0 && (layout == 1 || layout == 5)) ||
        (offset == 1 && (layout == 4 || layout == 7))) {
        return kEncrypt;
    }
    return kMove;
}

bool Offers(int layout, uint32_t offset) {
    // The offset is offered only when it falls within that layout's entries; layout 0 offers none.
    return offset < EntriesOf(layout).size();
}

}  // namespace tarvos::shellmenu
