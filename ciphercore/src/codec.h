#pragma once
// The text encodings of encrypted strings and text blocks: Base64 with the URL- and filename-safe
// alphabet and '=' padding, and lowercase hexadecimal.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvos::ciphercore {

enum Encoding : int32_t { kEncodingRaw = 0, kEncodingBase64 = 1, kEncodingHex = 2 };

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Base64Encode(std::span<const uint8_t> data);
// Four characters at a time; '=' in the third or fourth place ends the decoding. A character
// outside the alphabet takes the value the same position had in the previous group.
std::vector<uint8_t> Base64Decode(std::span<const char> text);

// Two lowercase digits a byte.
std::string HexEncode(std::span<const uint8_t> data);
// Two digits a byte, until a zero character; a non-digit counts as 255 and is reported on the
// standard output.
std::vector<uint8_t> HexDecode(std::span<const char> text);

}  // namespace tarvos::ciphercore
