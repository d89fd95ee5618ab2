/*
 * Maps the user's choices and locale to a language name, which is the base of a language file's
 * name. RequestedLanguage tries, in order, the user's Language setting, the first set locale
 * variable through LanguageOfLocale, the machine's language setting and finally kDefaultLanguage.
 * Names from settings must pass IsLanguageName, while names from a locale come from the fixed
 * table.
 */
#include "language/language.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "platform/machine_root.h"
#include "platform/text.h"
#include "settings/suite_settings.h"

namespace produtil {
namespace {

struct LanguageOfCode {
    std::string_view code;  // ISO 639-1
    std::u16string_view name;
};

// Several codes may share a name: nb, nn and no all give Norwegian. Chinese is not in the table;
// LanguageOfLocale handles zh itself.
constexpr std::array<LanguageOfCode, 28> kLanguages{{
    {"en", u"English"},   {"it", u"Italian"},   {"fr", u"French"},     {"de", u"German"},
    {"es", u"Spanish"},   {"nl", u"Dutch"},     {"pt", u"Portuguese"}, {"sv", u"Swedish"},
    {"ja", u"Japanese"},  {"nb", u"Norwegian"}, {"nn", u"Norwegian"},  {"no", u"Norwegian"},
    {"fi", u"Finnish"},   {"pl", u"Polish"},    {"ru", u"Russian"},    {"cs", u"Czech"},
    {"hu", u"Hungarian"}, {"tr", u"Turkish"},   {"el", u"Greek"},      {"da", u"Danish"},
    {"bg", u"Bulgarian"}, {"et", u"Estonian"},  {"hr", u"Croatian"},   {"lt", u"Lithuanian"},
    {"lv", u"Latvian"},   {"ro", u"Romanian"},  {"sk", u"Slovak"},     {"sl", u"Slovenian"},
}};

std::optional<std::u16string> LanguageOfCodeName(std::string_view code) {
    for (const auto& entry : kLanguages) {
        if (entry.code == code) return std::u16string(entry.name);
    }
    return std::nullopt;
}

// Only ASCII letters are lowered; other bytes pass unchanged.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

}  // namespace

std::optional<std::u16string> LanguageOfLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
    const size_t underscore = base.find('_');
    const std::string language = Lower(base.substr(0, underscore));
    const std::string territory =
        underscore == std::string_view::npos ? std::string() : Lower(base.substr(underscore + 1));
    if (language.empty() || language == "c" || language == "posix") return std::nullopt;
    if (language == "zh") {
        // zh_TW, zh_HK and zh_MO give ChineseTraditional; zh_CN, zh_SG or plain zh give
        // ChineseSimplified.
        const bool traditional = territory == "tw" || territory == "hk" || territory == "mo";
        return traditional ? u"ChineseTraditional" : u"ChineseSimplified";
    }
    return LanguageOfCodeName(language);
}

bool IsLanguageName(std::u16string_view name) {
    // The name must be 1 to 64 letters and nothing else, so it can carry no dot, separator or
    // drive when it is joined to a folder as a file name.
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](char16_t c) {
               return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
           });
}

std::u16string RequestedLanguage() {
    if (auto chosen = UserString(u"Language"); chosen && IsLanguageName(*chosen)) return *chosen;
    // The first of the locale variables that is set decides, as for any program of the desktop.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        if (auto language = LanguageOfLocale(value)) return *language;
        // A set variable that names no known language ends the search here, and the later
        // variables are not read; for example, "C.UTF-8" in LC_ALL goes straight to the machine
        // setting.
        break;
    }
    if (auto setting = tarvos::platform::MachineSetting("language")) {
        const std::u16string name = tarvos::platform::Utf8ToWide(*setting);
        if (IsLanguageName(name)) return name;
    }
    return std::u16string(kDefaultLanguage);
}

}  // namespace produtil
