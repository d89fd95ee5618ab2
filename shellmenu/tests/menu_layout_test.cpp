/*
 * Checks the mapping from three selection facts to a layout number, then from layout to the
 * entries shown and from an offset to the command run. Entries keep the order decrypt, encrypt,
 * move. Offers and CommandOf agree at each shown offset. Layouts outside 0 to 7 show nothing.
 */
#include "menu_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvos::shellmenu {
namespace {

using enum Command;

TEST(MenuLayout, EveryCombinationOfFactsHasItsLayoutAndEntries) {
    struct Case {
        bool p, e, m;
        int layout;
        std::vector<Command> entries;
    };
    const Case cases[] = {
        {false, false, false, 0, {}},
        {true, false, false, 1, {kEncrypt}},
        {false, true, false, 2, {kDecrypt}},
        {false, false, true, 3, {kMove}},
        {true, true, false, 4, {kDecrypt, kEncrypt}},
        {true, false, true, 5, {kEncrypt, kMove}},
        {false, true, true, 6, {kDecrypt, kMove}},
        {true, true, true, 7, {kDecrypt, kEncrypt, kMove}},
    };
    for (const Case& c : cases) {
        const int layout = LayoutOf({c.p, c.e, c.m});
        EXPECT_EQ(layout, c.layout) << c.p << c.e << c.m;
        const auto entries = EntriesOf(layout);
        EXPECT_EQ(std::vector<Command>(entries.begin(), entries.end()), c.entries) << layout;
        // An offered offset runs the entry shown there.
        for (uint32_t offset = 0; offset < entries.size(); ++offset) {
            EXPECT_TRUE(Offers(layout, offset));
            EXPECT_EQ(CommandOf(layout, offset), entries[offset]) << layout << "/" << offset;
        }
        // The first offset past the shown entries is never offered.
        EXPECT_FALSE(Offers(layout, uint32_t(entries.size())));
    }
    EXPECT_TRUE(EntriesOf(8).empty());
    EXPECT_TRUE(EntriesOf(-1).empty());
    // Offsets a layout does not offer fall to move.
    EXPECT_EQ(CommandOf(1, 1), kMove);
    EXPECT_EQ(CommandOf(0, 0), kMove);
    EXPECT_EQ(CommandOf(2, 2), kMove);
}

}  // namespace
}  // namespace tarvos::shellmenu
