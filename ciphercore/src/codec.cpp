/*
 * Converts bytes to and from Base64 text with the alphabet from codec.h, and to and from lowercase
 * hex. Decoding looks each character up in a 256-entry table built at compile time, with -1 for
 * characters outside the alphabet. Neither decoder reports an error: bad input is replaced by
 * substitute values and decoding goes on.
 */
#include "codec.h"

#include <array>
#include <cstdio>

namespace tarvos::ciphercore {
namespace {

// Built as a constexpr so the table is ready before any call; every byte value that is not in the
// alphabet keeps -1.
constexpr std::array<int16_t, 256> MakeDecodeTable() {
    std::array<int16_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[uint8_t(kBase64Alphabet[i])] = int16_t(i);
    return table;
}
constexpr auto kDecodeTable = MakeDecodeTable();

uint8_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    std::printf("ctoi: error nonnumeric character\n");
    // HexDecode still folds this into the byte, truncated: "zz" gives 16*255+255 = 4335, stored as
    // 239.
    return 255;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Each full three-byte group gives four characters: 0x4D 0x61 0x6E form 0x4D616E, whose 6-bit
    // fields 19, 22, 5 and 46 give "TWFu".
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t group = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out.push_back(kBase64Alphabet[(group >> 18) & 63]);
        out.push_back(kBase64Alphabet[(group >> 12) & 63]);
        out.push_back(kBase64Alphabet[(group >> 6) & 63]);
        out.push_back(kBase64Alphabet[group & 63]);
    }
    // One leftover byte gives two characters and "=="; two give three characters and "=". So the
    // output is always (n + 2) / 3 * 4 long.
    const size_t rest = data.size() - i;
    if (rest > 0) {
        const uint32_t group =
            uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        out.push_back(kBase64Alphabet[(group >> 18) & 63]);
        out.push_back(kBase64Alphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::vector<uint8_t> Base64Decode(std::span<const char> text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    // Holds the last valid value seen at each of the four positions, starting at zero. The lambda
    // returns it for any character outside the alphabet, including '=' in the first two places.
    std::array<uint8_t, 4> previous{};
    auto value = [&](size_t position, char c) {
        const int16_t v = kDecodeTable[uint8_t(c)];
        if (v >= 0) previous[position] = uint8_t(v);
        return previous[position];
    };
    for (size_t i = 0; i < text.size(); i += 4) {
        const size_t left = text.size() - i;
        const uint8_t a = value(0, text[i]);
        // A lone trailing character has no partner, so position 1's previous value stands in and
        // one byte is still emitted.
        const uint8_t b = left > 1 ? value(1, text[i + 1]) : previous[1];
        out.push_back(uint8_t(a << 2 | b >> 4));
        // Text whose length is not a multiple of four stops here, after one or two bytes from its
        // last group.
        if (left < 3 || text[i + 2] == '=') break;
        const uint8_t c = value(2, text[i + 2]);
        out.push_back(uint8_t(b << 4 | c >> 2));
        if (left < 4 || text[i + 3] == '=') break;
        const uint8_t d = value(3, text[i + 3]);
        out.push_back(uint8_t(c << 6 | d));
    }
    return out;
}

std::string HexEncode(std::span<const uint8_t> data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::vector<uint8_t> HexDecode(std::span<const char> text) {
    // The length is half the text's whatever a zero character cuts short; the rest stays zero.
    std::vector<uint8_t> out(text.size() / 2);
    // Stops at the first zero character, or when fewer than two characters remain, so an odd last
    // character is dropped.
    for (size_t i = 0; 2 * i + 1 < text.size() && text[2 * i] != 0 && text[2 * i + 1] != 0; ++i) {
        out[i] = uint8_t(16 * HexDigitValue(text[2 * i]) + HexDigitValue(text[2 * i + 1]));
    }
    return out;
}

}  // namespace tarvos::ciphercore
