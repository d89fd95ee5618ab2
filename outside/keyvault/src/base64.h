#pragma once
// Standard Base64 with '=' padding, decoded strictly: any character outside the alphabet, a
// misplaced '=' or a length that is not a multiple of four is refused.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::vault {

std::string Base64Encode(std::span<const uint8_t> data);
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace tarvos::vault
