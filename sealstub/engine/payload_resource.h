#pragma once
// The payload resource of a self-decrypting file: the record that the resource "DIVUZEDIZADIVOZAZ"
// 138 of the PE image holds, as a view into the image's bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvos::sealstub {

// The resource's data (its size S as the data entry states it, checked to lie inside the image);
// nullopt when the image has no payload resource.
std::optional<std::span<const uint8_t>> FindPayload(std::span<const std::byte> image);

}  // namespace tarvos::sealstub
