#pragma once
// Usage tracking: a dotted item such as "1.2.3.4" is posted to the usage tracker's window as one
// 32-bit value while tracking is active (item 60).

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvos::hostenv {

// The value of exactly four dot-separated decimal numbers, high byte first, each modulo 256;
// nullopt for any other text.
std::optional<uint32_t> TrackingValueOf(std::u16string_view item);

// Whether tracking is active: item 60 reads as a non-zero integer.
bool IsTrackingActive();

// Posts the item to the tracker when tracking is active and the tracker's window exists.
void TrackClick(std::u16string_view item);

}  // namespace tarvos::hostenv
