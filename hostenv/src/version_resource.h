#pragma once
// The version resource (RT_VERSION) of a PE image, read with every offset and length checked: the
// image may be any file a registry value points at.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvos::hostenv {

struct VersionTranslation {
    uint16_t language = 0;
    uint16_t codePage = 0;
};

struct VersionStringTable {
    std::u16string key;  // "%04X%04X" of language and code page, as the image spells it
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

struct VersionInfo {
    std::vector<VersionTranslation> translations;  // "\VarFileInfo\Translation"
    std::vector<VersionStringTable> tables;        // "\StringFileInfo\<key>"

    // The value of "\StringFileInfo\%04X%04X\<name>" for that translation.
    std::optional<std::u16string> StringValue(VersionTranslation translation,
                                              std::u16string_view name) const;
};

// nullopt when the image is no PE image, has no version resource or it is malformed.
std::optional<VersionInfo> ReadVersionInfo(std::span<const uint8_t> image);

// The translation to read for a user language: the same language; else one of the same primary
// language (low byte); else a neutral one (low byte 0); else English (low byte 9); else the first.
// The list must not be empty.
VersionTranslation ChooseTranslation(const std::vector<VersionTranslation>& translations,
                                     uint16_t userLanguage);

}  // namespace tarvos::hostenv
