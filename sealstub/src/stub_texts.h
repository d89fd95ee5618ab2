#pragma once
// The stub's texts in its 29 languages, and the language of a Windows language identifier.

#include <cstdint>
#include <string_view>

namespace tarvos::sealstub {

enum class TextId : int32_t {
    kHeading = 0,
    kNote = 1,
    kPasswordPrompt = 2,
    kCancel = 3,
    kOk = 4,
    kWrongPassword = 5,
    kSystemFailure = 7,
    kOutputExists = 8,
    kDecrypted = 9,  // follows the stub's full path
    kHint = 10,
    kHintCaption = 11,
    kRestrictedAccount = 12,
};

inline constexpr int32_t kLanguageCount = 29;
inline constexpr int32_t kEnglish = 0;
inline constexpr int32_t kKorean = 28;

// The language index of a language identifier; English for every identifier not listed.
int32_t LanguageIndexOf(uint16_t langId);

// The text in that language (English for an index outside 0..28).
std::u16string_view StubText(TextId id, int32_t language);

}  // namespace tarvos::sealstub
