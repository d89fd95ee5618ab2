/*
 * Encodes bytes as standard Base64 with '=' padding and decodes it back strictly. Encoding packs
 * three bytes at a time into a 24-bit group and emits four six-bit characters from the alphabet.
 * Decoding runs that backwards through a table built at compile time from the same alphabet. It
 * refuses any character outside the alphabet, padding anywhere but the final group, and nonzero
 * leftover bits.
 */
#include "base64.h"

#include <array>

namespace tarvos::vault {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte not in the alphabet maps to -1, which the decoder treats as a refusal; '=' is one of
// them, so padding passes only where Base64Decode checks for it.
constexpr std::array<int8_t, 256> DecodeTable() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[uint8_t(kAlphabet[i])] = int8_t(i);
    return table;
}
constexpr std::array<int8_t, 256> kDecode = DecodeTable();

}  // namespace

std::string Base64Encode(std::span<const uint8_t> data) {
    std::string out;
    // Each started group of three bytes yields four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t left = data.size() - i;
        // Missing bytes of a short final group count as zero: one byte 0x4D gives group 0x4D0000,
        // the characters 'T' and 'Q', then two '=', so "TQ==".
        const uint32_t group = uint32_t(data[i]) << 16 |
                               (left > 1 ? uint32_t(data[i + 1]) << 8 : 0) |
                               (left > 2 ? uint32_t(data[i + 2]) : 0);
        out.push_back(kAlphabet[group >> 18 & 63]);
        out.push_back(kAlphabet[group >> 12 & 63]);
        out.push_back(left > 1 ? kAlphabet[group >> 6 & 63] : '=');
        out.push_back(left > 2 ? kAlphabet[group & 63] : '=');
    }
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        size_t padding = 0;
        // Only the final group may carry padding: "xy==" gives padding 2 and one byte, "xyz="
        // padding 1 and two bytes; padded positions add zero bits to the group.
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            const int8_t value = j < 4 - padding ? kDecode[uint8_t(text[i + j])] : 0;
            if (value < 0) return std::nullopt;
            group = group << 6 | uint32_t(value);
        }
        // The bits a padded group leaves over must be zero, so every text has one decoding.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            return std::nullopt;
        }
        out.push_back(uint8_t(group >> 16));
        if (padding < 2) out.push_back(uint8_t(group >> 8));
        if (padding < 1) out.push_back(uint8_t(group));
    }
    return out;
}

}  // namespace tarvos::vault
