/*
 * Maps Windows UI language ids to the suite's language indexes and two-letter codes, and checks
 * whether the installation folder holds a help or locale file for an index. LanguageIndexOf turns
 * an id into an index, and LanguageCode turns an index into the code used in file names.
 * LanguageFileExists joins that code with the folder read from the settings store. A language
 * index set by the caller is kept separately in an atomic.
 */
#include "languages.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <string>

#include "platform/ui_language.h"
#include "platform/win_path.h"
#include "settings_items.h"
#include "settings_store.h"
#include "text_util.h"

namespace tarvos::hostenv {
namespace {

constexpr auto kCodes = std::to_array<std::u16string_view>({
    u"EN", u"IT", u"TC", u"SC", u"FR", u"DE", u"ES", u"DU", u"PT", u"SV",
    u"JP", u"NO", u"FI", u"PL", u"RU", u"CZ", u"HU", u"TU", u"GR", u"DA",
    u"BG", u"ET", u"HR", u"LT", u"LV", u"RO", u"SK", u"SL",
});
static_assert(kCodes.size() == kLanguageCount);

constexpr int32_t kSpanishIndex = 6;  // "ES"

struct IndexedIds {
    int32_t index;
    std::array<uint16_t, 6> ids;  // unused places are 0
};

// The suite's language order; the self-decrypting stub keeps its own, different one
// (sealstub/src/stub_texts.cpp), so the two tables stay apart.
// Spanish (kSpanishIndex) is matched by rule, see LanguageIndexOf.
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

// Relaxed loads and stores: only the index itself is shared, and no other data is ordered by it.
std::atomic<int32_t> storedLanguageIndex{0};

}  // namespace

uint16_t UserDefaultLangId() {
    return platform::GetUserDefaultUILanguage();
}

int32_t LanguageIndexOf(uint16_t langId) {
    constexpr uint16_t kFirstSpanishVariant = 2058;
    constexpr uint16_t kLastSpanishVariant = 20490;
    constexpr uint16_t kSublanguageStep = 1024;
    // Example: 3082 is 2058 + 1024, so the remainder is 0 and it maps to kSpanishIndex, while 2059
    // leaves 1 and falls through to the table.
    if (langId == 1034 || (langId >= kFirstSpanishVariant && langId <= kLastSpanishVariant &&
                           (langId - kFirstSpanishVariant) % kSublanguageStep == 0)) {
        return kSpanishIndex;
    }
    for (const IndexedIds& entry : kLanguageIds) {
        for (uint16_t id : entry.ids) {
            // Zero fillers are skipped so an id of 0 never matches a padding slot; an id found
            // nowhere gives index 0.
            if (id != 0 && id == langId) return entry.index;
        }
    }
    return 0;
}

std::u16string_view LanguageCode(int32_t index) {
    // Out-of-range indexes, negative ones included, fall back to the first code.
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
    // Any failure reading the folder or building the path answers false instead of throwing.
    try {
        const std::u16string folder = ReadItemText(item::kSystemDir, kSystemDirBytes);
        const std::u16string code(LanguageCode(index));
        const std::u16string path = kind == LanguageFile::kHelp
                                        ? JoinPath(folder, u"help\\trvFP_" + code + u".chm")
                                        : JoinPath(folder, u"locale\\trvFP_" + code + u".ini");
        std::error_code ec;
        // The error_code overload keeps filesystem errors from throwing, so a missing or
        // unreadable path simply gives false.
        return std::filesystem::is_regular_file(platform::ToHostPath(path), ec);
    } catch (...) {
        return false;
    }
}

}  // namespace tarvos::hostenv
