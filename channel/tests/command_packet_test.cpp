/*
 * Tests the command packet's wire format and the byte scrambler applied to it. A packet is a
 * header holding an argument count, a total byte size and one size word per argument, followed by
 * the arguments' bytes back to back. Build and PacketBuilder write that layout, Arguments parses
 * it into views, and ReadU32, ReadU64 and ReadWideString each decode a single view. The malformed
 * cases show that parsing refuses any header whose sizes do not add up exactly to the buffer,
 * including sums that match only after 32-bit wraparound. The scrambler tests pin its output and
 * show that scrambling in pieces, or while copying, gives the same bytes as scrambling the whole
 * packet.
 */
#include "channel/command_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "channel/packet_scrambler.h"

namespace {

using tarvos::channel::CommandPacket;
using tarvos::channel::PacketArgument;
using tarvos::channel::PacketBuilder;
using tarvos::channel::ReadU32;
using tarvos::channel::ReadU64;
using tarvos::channel::ReadWideString;

// Turns small integers into bytes so that expected layouts can be written out literally.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> bytes;
    for (int v : values)
        bytes.push_back(std::byte(v));
    return bytes;
}

// Lays each word down in host byte order through memcpy, four bytes apiece, which is how the tests
// expect the header words to appear.
std::vector<std::byte> Words(std::initializer_list<uint32_t> words) {
    std::vector<std::byte> bytes(words.size() * 4);
    size_t at = 0;
    for (uint32_t w : words) {
        std::memcpy(bytes.data() + at, &w, 4);
        at += 4;
    }
    return bytes;
}

std::vector<std::byte> Concat(std::vector<std::byte> a, const std::vector<std::byte>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CommandPacketTest, BuildsTheLayoutAndReadsArgumentsBack) {
    const uint32_t code = 12;
    const char text[] = "abc";
    // Four arguments: a 4-byte code, five zero bytes taken from a null pointer, three text bytes
    // without their NUL, and an empty one.
    const CommandPacket packet = CommandPacket::Build({
        {&code, 4},
        {nullptr, 5},  // five zero bytes
        {text, 3},
        {nullptr, 0},
    });
    // Header: count 4, total 8 + 4*4 + (4+5+3+0) = 36, then sizes 4, 5, 3 and 0; the five zeros
    // sit between the code and "abc".
    const auto expected = Concat(Words({4, 8 + 16 + 12, 4, 5, 3, 0}),
                                 Bytes({12, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(packet.Bytes(), expected);

    // Arguments returns nothing for a malformed packet; otherwise it returns one span per
    // argument, in header order.
    const auto arguments = packet.Arguments();
    ASSERT_TRUE(arguments);
    ASSERT_EQ(arguments->size(), 4u);
    EXPECT_EQ(ReadU32((*arguments)[0]), 12u);
    EXPECT_EQ(std::vector<std::byte>((*arguments)[1].begin(), (*arguments)[1].end()),
              std::vector<std::byte>(5));
    EXPECT_EQ(std::memcmp((*arguments)[2].data(), "abc", 3), 0);
    EXPECT_TRUE((*arguments)[3].empty());
    // Views into the packet, nothing copied.
    EXPECT_EQ((*arguments)[2].data(), packet.Bytes().data() + 8 + 16 + 9);
}

TEST(CommandPacketTest, BuilderWritesTypedArguments) {
    // AddU32 and AddU64 write fixed 4- and 8-byte arguments, and AddZeros writes n zero bytes.
    const CommandPacket packet = PacketBuilder()
                                     .AddU32(7)
                                     .AddU64(0x1122334455667788ull)
                                     .AddWideString(std::u16string(u"ta\0g", 4))
                                     .AddWideString(u"")
                                     .AddZeros(3)
                                     .Build();
    const auto arguments = packet.Arguments();
    ASSERT_TRUE(arguments);
    ASSERT_EQ(arguments->size(), 5u);
    EXPECT_EQ(ReadU32((*arguments)[0]), 7u);
    EXPECT_EQ(ReadU64((*arguments)[1]), 0x1122334455667788ull);
    EXPECT_EQ((*arguments)[2].size(), 6u) << "the text ends at its first NUL";
    EXPECT_EQ(ReadWideString((*arguments)[2]), u"ta");
    EXPECT_EQ((*arguments)[3].size(), 2u) << "an empty string is its terminator";
    EXPECT_EQ(ReadWideString((*arguments)[3]), u"");
    EXPECT_EQ((*arguments)[4].size(), 3u);
}

TEST(CommandPacketTest, RefusesMalformedPackets) {
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
    };
    // Each case breaks one rule. For example, "count past the total" needs 8 + 3*4 = 20 header
    // bytes, but the total and the buffer are both 12.
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the header", Bytes({0, 0, 0, 0, 8, 0, 0})},
        {"total larger than the buffer", Concat(Words({1, 16, 4}), Bytes({1, 2, 3}))},
        {"total smaller than the buffer", Concat(Words({1, 15, 4}), Bytes({1, 2, 3, 4}))},
        {"count past the total", Words({3, 12, 0})},
        // 8 + 4 * 0x40000000 wraps to 8 in 32 bits.
        {"count that wraps the header size", Words({0x40000000, 8})},
        {"sizes larger than the data", Concat(Words({2, 20, 2, 3}), Bytes({1, 2, 3, 4}))},
        {"sizes smaller than the data", Concat(Words({1, 16, 2}), Bytes({1, 2, 3, 4}))},
        // 0xFFFFFFFF + 5 wraps to 4 in 32 bits.
        {"sizes that wrap", Concat(Words({2, 20, 0xFFFFFFFF, 5}), Bytes({1, 2, 3, 4}))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(CommandPacket(c.bytes).Arguments()) << c.what;

    // Count 0 and total 8: a header alone, exactly as long as the buffer.
    EXPECT_TRUE(CommandPacket(Words({0, 8})).Arguments()) << "no arguments is a packet";
}

TEST(CommandPacketTest, RefusesToBuildWhatTheSizesCannotDescribe) {
    // 8 header bytes, one 4-byte size word and 0xFFFFFFF8 data bytes add up to 0x100000004, which
    // does not fit the 32-bit total word, so Build throws instead of wrapping.
    EXPECT_THROW(CommandPacket::Build({{nullptr, 0xFFFFFFF8u}}), std::length_error);
}

TEST(CommandPacketTest, ArgumentReadersWantTheExactShape) {
    const auto u16 = [](std::u16string_view text) {
        std::vector<std::byte> bytes(text.size() * 2);
        std::memcpy(bytes.data(), text.data(), bytes.size());
        return bytes;
    };
    // The readers accept only the exact width, 4 bytes or 8, read low byte first, as 0x04030201
    // and 0x200000001 show.
    EXPECT_FALSE(ReadU32(Bytes({1, 2, 3})));
    EXPECT_FALSE(ReadU32(Bytes({1, 2, 3, 4, 5})));
    EXPECT_EQ(ReadU32(Bytes({1, 2, 3, 4})), 0x04030201u);
    EXPECT_FALSE(ReadU64(Bytes({1, 2, 3, 4})));
    EXPECT_EQ(ReadU64(Words({1, 2})), 0x200000001ull);

    // ReadWideString needs an even size and at least one 16-bit NUL; it stops at the first NUL and
    // ignores what follows.
    EXPECT_FALSE(ReadWideString({})) << "no terminator";
    EXPECT_FALSE(ReadWideString(u16(u"abc"))) << "no terminator";
    EXPECT_FALSE(ReadWideString(Bytes({'a', 0, 0}))) << "odd size";
    EXPECT_EQ(ReadWideString(u16(std::u16string(u"ab\0cd\0", 6))), u"ab");
}

// ---- Scrambling ----

TEST(PacketScramblerTest, KnownSequenceFromTheEighthByteOn) {
    // The first values of the generator seeded with 1 are the well-known 41, 18467, 6334, 26500,
    // 19169 of C runtimes with this generator: low bytes 0x29 0x23 0xBE 0x84 0xE1.
    std::vector<std::byte> packet(13, std::byte{0});
    // Bytes 0 to 7, the count and the total, stay clear. On zero input, each later byte becomes
    // the low byte of the next generator value.
    tarvos::channel::ScramblePacket(packet, 1);
    EXPECT_EQ(packet, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x29, 0x23, 0xBE, 0x84, 0xE1}));

    // Pins the sequence for seed 0 as well, so any change to the generator fails here.
    tarvos::channel::ChannelRandom zero(0);
    EXPECT_EQ(zero.Next(), 38u);
    EXPECT_EQ(zero.Next(), 7719u);
}

TEST(PacketScramblerTest, PiecewiseEqualsWholeAndRoundTrips) {
    std::vector<std::byte> original(40000);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = std::byte(i * 7 + 3);

    std::vector<std::byte> whole = original;
    tarvos::channel::ScramblePacket(whole, 0x1A4);
    EXPECT_EQ(std::vector<std::byte>(whole.begin(), whole.begin() + 8),
              std::vector<std::byte>(original.begin(), original.begin() + 8))
        << "count and total stay in clear";
    EXPECT_NE(whole, original);

    std::vector<std::byte> pieces = original;
    tarvos::channel::PacketScrambler scrambler(0x1A4);
    for (size_t at = 0; at < pieces.size();) {
        // Pieces start at 5 bytes and vary, so the second piece (bytes 5 to 14) straddles the
        // clear 8-byte header; the scrambler must keep its position across Apply calls.
        const size_t n = std::min<size_t>(pieces.size() - at, 5 + at % 16368);
        scrambler.Apply({pieces.data() + at, n});
        at += n;
    }
    EXPECT_EQ(pieces, whole);

    // Scrambled on the way to another buffer, in pieces of odd sizes: the same bytes, the
    // source untouched.
    std::vector<std::byte> copied(original.size());
    tarvos::channel::PacketScrambler copier(0x1A4);
    for (size_t at = 0; at < original.size();) {
        // Here pieces start at 3 bytes, so the second call, covering bytes 3 to 8, crosses the
        // header boundary.
        const size_t n = std::min<size_t>(original.size() - at, 3 + at % 1021);
        copier.Copy(std::span(original).subspan(at, n), std::span(copied).subspan(at, n));
        at += n;
    }
    EXPECT_EQ(copied, whole);

    // Scrambling again with the same seed restores the original, so one call serves both
    // directions.
    tarvos::channel::ScramblePacket(whole, 0x1A4);
    EXPECT_EQ(whole, original);
}

}  // namespace
