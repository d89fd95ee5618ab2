/*
 * Maps the process's POSIX locale environment to a Windows language identifier. The locale name is
 * cut to language and territory and looked up in a fixed table. An entry with an empty territory
 * covers any territory of that language that lacks its own entry, and US English answers when
 * nothing matches.
 */
#include "platform/ui_language.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace tarvos::platform {
namespace {

constexpr uint16_t kUsEnglish = 1033;

struct LocaleLanguage {
    std::string_view language;   // ISO 639 code of the locale
    std::string_view territory;  // ISO 3166 code, empty for the language's default
    uint16_t langId;
};

// Entry order does not matter: an exact match returns at once, and a language default is only
// remembered until the loop ends.
constexpr auto kLocaleLanguages = std::to_array<LocaleLanguage>({
    {"en", "", 1033},    {"en", "US", 1033},  {"en", "GB", 2057},  {"en", "AU", 3081},
    {"en", "CA", 4105},  {"en", "NZ", 5129},  {"en", "IE", 6153},  {"it", "", 1040},
    {"it", "CH", 2064},  {"zh", "", 2052},    {"zh", "TW", 1028},  {"zh", "CN", 2052},
    {"zh", "HK", 3076},  {"zh", "SG", 4100},  {"zh", "MO", 5124},  {"fr", "", 1036},
    {"fr", "BE", 2060},  {"fr", "CA", 3084},  {"fr", "CH", 4108},  {"fr", "LU", 5132},
    {"fr", "MC", 6156},  {"de", "", 1031},    {"de", "CH", 2055},  {"de", "AT", 3079},
    {"de", "LU", 4103},  {"de", "LI", 5127},  {"es", "", 3082},    {"es", "MX", 2058},
    {"es", "GT", 4106},  {"es", "CR", 5130},  {"es", "PA", 6154},  {"es", "DO", 7178},
    {"es", "VE", 8202},  {"es", "CO", 9226},  {"es", "PE", 10250}, {"es", "AR", 11274},
    {"es", "EC", 12298}, {"es", "CL", 13322}, {"es", "UY", 14346}, {"es", "PY", 15370},
    {"es", "BO", 16394}, {"es", "SV", 17418}, {"es", "HN", 18442}, {"es", "NI", 19466},
    {"es", "PR", 20490}, {"nl", "", 1043},    {"nl", "BE", 2067},  {"pt", "", 2070},
    {"pt", "BR", 1046},  {"sv", "", 1053},    {"sv", "FI", 2077},  {"ja", "", 1041},
    {"nb", "", 1044},    {"no", "", 1044},    {"nn", "", 2068},    {"fi", "", 1035},
    {"pl", "", 1045},    {"ru", "", 1049},    {"cs", "", 1029},    {"hu", "", 1038},
    {"tr", "", 1055},    {"el", "", 1032},    {"da", "", 1030},    {"bg", "", 1026},
    {"et", "", 1061},    {"hr", "", 1050},    {"lt", "", 1063},    {"lv", "", 1062},
    {"ro", "", 1048},    {"sk", "", 1051},    {"sl", "", 1060},    {"ko", "", 1042},
});

std::string_view LocaleOfEnvironment() {
    // The usual precedence for message language: LC_ALL, then LC_MESSAGES, then LANG, skipping a
    // variable that is set but empty.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0) return value;
    }
    return {};
}

}  // namespace

uint16_t GetUserDefaultUILanguage() {
    // "de_CH.UTF-8@euro": language, territory, code set, modifier.
    std::string_view locale = LocaleOfEnvironment();
    // "de_CH.UTF-8@euro" becomes language "de" and territory "CH" and gives 2055. "de_BE" has no
    // entry and falls back to the "de" default, 1031, and "pt-BR" splits at the hyphen.
    locale = locale.substr(0, locale.find_first_of(".@"));
    const size_t separator = locale.find_first_of("_-");
    const std::string_view language = locale.substr(0, separator);
    const std::string_view territory =
        separator == std::string_view::npos ? std::string_view() : locale.substr(separator + 1);
    uint16_t languageDefault = 0;
    for (const LocaleLanguage& entry : kLocaleLanguages) {
        if (entry.language != language) continue;
        if (entry.territory == territory) return entry.langId;
        if (entry.territory.empty()) languageDefault = entry.langId;
    }
    // An unset environment, "C", "POSIX" or an unknown language ends here with US English.
    // Territories compare case-sensitively, so "de_ch" gets the "de" default.
    return languageDefault != 0 ? languageDefault : kUsEnglish;
}

}  // namespace tarvos::platform
