/*
 * Checks the secret containers: SecretBytes as a byte buffer that can be moved, copied, appended
 * to and resized; SecretBuffer<char> taking over a std::string; SecretText as a fixed-capacity,
 * terminated wide-text buffer; and WipeContents zeroing a string in place. Several tests keep a
 * raw pointer to the storage before a clear or a move and read it afterwards. This shows the old
 * units were zeroed where they lay rather than only released.
 */
#include "platform/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarvos::platform::SecretBytes;
using tarvos::platform::SecretText;
using tarvos::platform::WipeContents;

// True when each of the count units from text is zero; a count of 0 gives true.
bool AllZero(const char16_t* text, size_t count) {
    return std::all_of(text, text + count, [](char16_t c) { return c == 0; });
}

TEST(SecretBuffer, MovedFromIsEmptyAndMoveAssignReplaces) {
    SecretBytes key(std::vector<uint8_t>{1, 2, 3});
    SecretBytes moved(std::move(key));
    // Reading key after the move is deliberate: a moved-from buffer must report empty.
    EXPECT_TRUE(key.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(moved, SecretBytes(std::vector<uint8_t>{1, 2, 3}));

    SecretBytes target(std::vector<uint8_t>{9, 9, 9, 9, 9});
    // Move assignment drops target's five 9s, takes the three bytes and leaves the source empty.
    target = std::move(moved);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
    ASSERT_EQ(target.size(), 3u);
    EXPECT_EQ(target[2], 3);
}

TEST(SecretBuffer, CopiesAreIndependentAndGrowthKeepsTheElements) {
    SecretBytes original(std::vector<uint8_t>{1, 2});
    SecretBytes copy = original;
    copy[0] = 7;
    EXPECT_EQ(original[0], 1);

    // Appending far beyond the capacity moves the elements to new storage.
    const std::vector<uint8_t> more(1000, 0xAB);
    // 2 bytes plus 1000 gives 1002. The checks at both ends show that the move to larger storage
    // lost and reordered nothing.
    copy.Append(more);
    ASSERT_EQ(copy.size(), 1002u);
    EXPECT_EQ(copy[0], 7);
    EXPECT_EQ(copy[1], 2);
    EXPECT_EQ(copy[1001], 0xAB);

    copy.resize(1);
    // Shrinking to 1 and growing back to 3 must not bring back the old 2: the new elements read as
    // 0.
    copy.resize(3);
    EXPECT_EQ(copy[0], 7);
    EXPECT_EQ(copy[1], 0);
    EXPECT_EQ(copy[2], 0);
    copy.clear();
    EXPECT_TRUE(copy.empty());
}

TEST(SecretBuffer, TakingOverAStringWipesTheString) {
    std::string text(100, 'k');
    // Kept before the move so the test can inspect the string's old buffer afterwards.
    const char* storage = text.data();
    const tarvos::platform::SecretBuffer<char> secret(std::move(text));
    EXPECT_EQ(secret.view(), std::string(100, 'k'));
    EXPECT_TRUE(text.empty());  // NOLINT(bugprone-use-after-move): the string is left in place
    // clear() keeps the string's storage: what it held is gone.
    EXPECT_EQ(text.data(), storage);
    EXPECT_TRUE(std::all_of(storage, storage + 100, [](char c) { return c == 0; }));
}

TEST(SecretText, HoldsAtMostItsCapacityAndStaysTerminated) {
    SecretText<char16_t> text(3);
    EXPECT_TRUE(text.Append(u'a'));
    EXPECT_TRUE(text.Append(std::u16string_view(u"bc")));
    EXPECT_FALSE(text.Append(u'd'));
    EXPECT_FALSE(text.Append(std::u16string_view(u"d")));
    EXPECT_EQ(text.view(), u"abc");
    // The terminator sits at index capacity, so the storage holds capacity plus one units.
    EXPECT_EQ(text.data()[3], 0);
    text.RemoveLast();
    EXPECT_EQ(std::u16string(text.c_str()), u"ab");

    SecretText<char16_t> partial(2);
    EXPECT_TRUE(partial.Append(u'x'));
    // The two units would need room for 3 against a capacity of 2, so nothing of "yz" is kept.
    EXPECT_FALSE(partial.Append(std::u16string_view(u"yz")));  // all or nothing
    EXPECT_EQ(partial.view(), u"x");
}

TEST(SecretText, ClearWipesInPlaceAndMovedFromIsEmpty) {
    SecretText<char16_t> password(std::u16string_view(u"hunter2"));
    // Built from a view, the capacity equals the text's length: 7 for these seven units.
    EXPECT_EQ(password.capacity(), 7u);
    const char16_t* storage = password.data();
    password.clear();
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(password.data(), storage);
    // 8 covers the seven units and the terminator.
    EXPECT_TRUE(AllZero(storage, 8));
    EXPECT_TRUE(password.Append(std::u16string_view(u"again")));

    SecretText<char16_t> moved(std::move(password));
    EXPECT_EQ(moved.view(), u"again");
    EXPECT_TRUE(password.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(password.capacity(), 0u);
    // A moved-from SecretText has capacity 0, so not even one unit fits.
    EXPECT_FALSE(password.Append(u'x'));

    SecretText<char16_t> target(std::u16string(u"old"));
    target = std::move(moved);
    EXPECT_EQ(target.view(), u"again");
}

TEST(WipeContents, ZeroesEveryElement) {
    std::u16string text = u"secret";
    WipeContents(text);
    EXPECT_EQ(text.size(), 6u);
    EXPECT_TRUE(AllZero(text.data(), text.size()));
}

}  // namespace
