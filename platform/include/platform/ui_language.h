#pragma once
// The user's default user-interface language as a Windows language identifier (1033 US English,
// 1031 German, 1042 Korean, ...), taken from the locale of the environment: LC_ALL, LC_MESSAGES,
// then LANG. A locale of a language without an identifier here, or none, is US English.

#include <cstdint>

namespace tarvos::platform {

uint16_t GetUserDefaultUILanguage();

}  // namespace tarvos::platform
