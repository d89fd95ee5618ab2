#include "languages.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win_path.h"
#include "settings_items.h"
#include "settings_store.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

constexpr uint16_t kUsEnglish = 1033;

struct LocaleLanguage {
    std::string_view language;   // ISO 639 code of the locale
    std::string_view territory;  // ISO 3166 code, empty for the language's default
    uint16_t langId;
};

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
    {"ro", "", 1048},    {"sk", "", 1051},    {"sl", "", 1060},
});

constexpr auto kCodes = std::to_array<std::u16string_view>({
    u"EN", u"IT", u"TC", u"SC", u"FR", u"DE", u"ES", u"DU", u"PT", u"SV",
    u"JP", u"NO", u"FI", u"PL", u"RU", u"CZ", u"HU", u"TU", u"GR", u"DA",
    u"BG", u"ET", u"HR", u"LT", u"LV", u"RO", u"SK", u"SL",
});
static_assert(kCodes.size() == kLanguageCount);

struct IndexedIds {
    int32_t index;
    std::array<uint16_t, 6> ids;  // unused places are 0
};

// Spanish (index 6) is matched by rule, see LanguageIndexOf.
constexpr auto kLanguageIds = std::to_array<IndexedIds>({
    {1, {1040, 2064}},
    {2, {1028, 3076, 4100}},
    {3, {2052, 5124}},
    {4, {1036, 2060, 3084, 4108, 5132, 6156}},
    {5, {1031, 2055, 3079, 4103, 5127}},
    {7, {1043, 2067}},
    {8, {1046, 2070}},
    {9, {1053, 2077}},
    {10, {1041}},
    {11, {1044, 2068}},
    {12, {1035}},
    {13, {1045}},
    {14, {1049}},
    {15, {1029}},
    {16, {1038}},
    {17, {1055}},
    {18, {1032}},
    {19, {1030}},
    {20, {1026}},
    {21, {1061}},
    {22, {1050}},
    {23, {1063}},
    {24, {1062}},
    {25, {1048}},
    {26, {1051}},
    {27, {1060}},
});

std::atomic<int32_t> storedLanguageIndex{0};

std::string_view LocaleOfEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0) return value;
    }
    return {};
}

}  // namespace

uint16_t UserDefaultLangId() {
    // "de_CH.UTF-8@euro": language, territory, code set, modifier.
    std::string_view locale = LocaleOfEnvironment();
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
    return languageDefault != 0 ? languageDefault : kUsEnglish;
}

int32_t LanguageIndexOf(uint16_t langId) {
    constexpr uint16_t kFirstSpanishVariant = 2058;
    constexpr uint16_t kLastSpanishVariant = 20490;
    constexpr uint16_t kSublanguageStep = 1024;
    if (langId == 1034 || (langId >= kFirstSpanishVariant && langId <= kLastSpanishVariant &&
                           (langId - kFirstSpanishVariant) % kSublanguageStep == 0)) {
        return 6;
    }
    for (const IndexedIds& entry : kLanguageIds) {
        for (uint16_t id : entry.ids) {
            if (id != 0 && id == langId) return entry.index;
        }
    }
    return 0;
}

std::u16string_view LanguageCode(int32_t index) {
    return index >= 0 && index < kLanguageCount ? kCodes[size_t(index)] : kCodes[0];
}

void SetStoredLanguageIndex(int32_t index) {
    storedLanguageIndex.store(index, std::memory_order_relaxed);
}

int32_t StoredLanguageIndex() {
    return storedLanguageIndex.load(std::memory_order_relaxed);
}

bool LanguageFileExists(LanguageFile kind, int32_t index) {
    constexpr uint32_t kSystemDirBytes = 260;
    try {
        const std::u16string folder = ReadItemText(item::kSystemDir, kSystemDirBytes);
        const std::u16string code(LanguageCode(index));
        const std::u16string path = kind == LanguageFile::kHelp
                                        ? JoinPath(folder, u"help\\trvFP_" + code + u".chm")
                                        : JoinPath(folder, u"locale\\trvFP_" + code + u".ini");
        std::error_code ec;
        return std::filesystem::is_regular_file(platform::ToHostPath(path), ec);
    } catch (...) {
        return false;
    }
}

}  // namespace tarvos::hostenv
