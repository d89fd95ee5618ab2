#pragma once
// Language names: the file names of the language files ("English" for English.lng).

#include <optional>
#include <string>
#include <string_view>

namespace produtil {

inline constexpr std::u16string_view kDefaultLanguage = u"English";

// The language of a POSIX locale name ("de_DE.UTF-8" is German, "zh_TW" ChineseTraditional);
// nullopt for "C", "POSIX", an empty name or a language the product has no name for.
std::optional<std::u16string> LanguageOfLocale(std::string_view locale);

// True for a name made of letters only, as every language name is.
bool IsLanguageName(std::u16string_view name);

// The language the calling user asks for, before checking that its file is installed.
std::u16string RequestedLanguage();

}  // namespace produtil
