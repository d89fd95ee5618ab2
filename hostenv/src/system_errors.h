#pragma once
// System error numbers the library stores as the last error besides those of platform/win_error.h.

#include <cstdint>

namespace tarvos::hostenv {

inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorNoUnicodeTranslation = 1113;
inline constexpr uint32_t kErrorResourceDataNotFound = 1812;
inline constexpr uint32_t kErrorResourceTypeNotFound = 1813;

}  // namespace tarvos::hostenv
