#pragma once
// Builds small PE32 images with a version resource, for the version reader's tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvos::hostenv_tests {

struct VersionTable {
    std::u16string key;  // "040904B0"
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};

struct VersionLayout {
    std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
    std::vector<VersionTable> tables;
};

// The VS_VERSIONINFO tree described by a layout.
std::vector<uint8_t> VersionResource(const VersionLayout& layout);
// A PE32 image whose one section holds a resource tree with that resource as RT_VERSION 1.
std::vector<uint8_t> PeWithVersion(const VersionLayout& layout);

}  // namespace tarvos::hostenv_tests
