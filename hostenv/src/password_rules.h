#pragma once
// The suite's password rule (4 to 12 printable ASCII characters) and its strength estimate.

#include <cstdint>
#include <string_view>

namespace tarvos::hostenv {

// 0 or 3101 (short), 3102 (long), 3104 (not printable).
int32_t ValidatePassword(std::u16string_view password);
// The ANSI form also answers 3103 for a byte with its high bit set.
int32_t ValidatePasswordAnsi(std::string_view password);

// Bits of strength: the size of the character classes used, times an effective length in which
// repeated characters and repeated steps between neighbours count less and less.
uint32_t EstimateBits(std::u16string_view password);
// (bits div 72) * 100.
uint32_t EstimateQuality(std::u16string_view password);
bool IsStrong(std::u16string_view password);  // quality 75 or more
bool IsWeak(std::u16string_view password);    // quality 25 or less

}  // namespace tarvos::hostenv
