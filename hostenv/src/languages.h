#pragma once
// The user's language: its Windows language identifier, the suite's language index (0..27) and
// two-letter code, and the help and language files of the installation folder.

#include <cstdint>
#include <string_view>

namespace tarvos::hostenv {

inline constexpr int32_t kLanguageCount = 28;

// The user's default language identifier (platform::GetUserDefaultUILanguage, from the locale of
// the environment).
uint16_t UserDefaultLangId();
int32_t LanguageIndexOf(uint16_t langId);
// "EN" for an index outside 0..27.
std::u16string_view LanguageCode(int32_t index);

// The index a program chose with HT_SetSVXDefaultLanguage (process-wide, last writer wins).
void SetStoredLanguageIndex(int32_t index);
int32_t StoredLanguageIndex();

enum class LanguageFile { kHelp, kLanguage };
// Whether help\trvFP_<code>.chm or locale\trvFP_<code>.ini exists in the installation folder;
// absent when the folder cannot be read.
bool LanguageFileExists(LanguageFile kind, int32_t index);

}  // namespace tarvos::hostenv
