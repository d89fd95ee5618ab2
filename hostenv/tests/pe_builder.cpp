/*
 * Builds in memory a minimal PE image whose single .rsrc section holds one version resource.
 * VersionResource lays out the version tree from a VersionLayout: one node per string table, each
 * holding name and value nodes, a translation list of language and code page pairs, and a 52-byte
 * fixed block at the root. PeWithVersion places those bytes under a three-level resource
 * directory. It then prepends headers that describe one section starting at file offset 0x200.
 */
#include "pe_builder.h"

#include <cstring>

namespace tarvos::hostenv_tests {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, low byte first; values above 16 bits are cut off.
void Put16(Bytes& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void Put32(Bytes& out, size_t at, uint32_t value) {
    Put16(out, at, value & 0xFFFF);
    Put16(out, at + 2, value >> 16);
}

void Append16(Bytes& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Pad4(Bytes& out) {
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// UTF-16 code units, low byte first, plus a terminating unit: "ab" becomes 6 bytes.
Bytes Text(const std::u16string& text) {
    Bytes out;
    for (char16_t c : text)
        Append16(out, c);
    Append16(out, 0);
    return out;
}

// One node: length, value length, type, key, value, children; each part 4-aligned.
Bytes Node(const std::u16string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
           const std::vector<Bytes>& children) {
    // The 6-byte header is written last, once the full size is known. The length covers everything
    // up to the end of the last child, but not padding after it. A key "A" with no value and no
    // children comes to 6 + 4 + 2 padding = 12.
    Bytes out(6, 0);
    const Bytes keyBytes = Text(key);
    out.insert(out.end(), keyBytes.begin(), keyBytes.end());
    Pad4(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        Pad4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    Put16(out, 0, uint32_t(out.size()));
    Put16(out, 2, valueLength);
    Put16(out, 4, type);
    return out;
}

}  // namespace

std::vector<uint8_t> VersionResource(const VersionLayout& layout) {
    std::vector<Bytes> tables;
    for (const VersionTable& table : layout.tables) {
        std::vector<Bytes> strings;
        for (const auto& [name, value] : table.strings) {
            // A string node's value length counts characters including the terminator, not bytes;
            // type 1 marks text.
            strings.push_back(Node(name, Text(value), uint16_t(value.size() + 1), 1, {}));
        }
        tables.push_back(Node(table.key, {}, 0, 1, strings));
    }
    Bytes translations;
    for (const auto& [language, codePage] : layout.translations) {
        Append16(translations, language);
        Append16(translations, codePage);
    }
    // The translation value length is in bytes, so two pairs give 8, and type 0 marks binary data.
    const Bytes var = Node(u"Translation", translations, uint16_t(translations.size()), 0, {});
    // A 52-byte fixed block whose first word is set to 0xFEEF04BD and whose remaining bytes stay
    // zero.
    Bytes fixed(52, 0);
    Put32(fixed, 0, 0xFEEF04BD);
    std::vector<Bytes> children = {Node(u"StringFileInfo", {}, 0, 1, tables),
                                   Node(u"VarFileInfo", {}, 0, 1, {var})};
    return Node(u"VS_VERSION_INFO", fixed, 52, 0, children);
}

std::vector<uint8_t> PeWithVersion(const VersionLayout& layout) {
    constexpr uint32_t kPeOffset = 0x40;
    constexpr uint32_t kOptionalSize = 224;
    // 0x40 + 4 + 20 + 224 puts the section table at 0x130.
    constexpr uint32_t kSectionTable = kPeOffset + 4 + 20 + kOptionalSize;
    constexpr uint32_t kRawOffset = 0x200;
    constexpr uint32_t kSectionRva = 0x1000;

    // The resource tree: type 16 -> name 1 -> language 0x409 -> data.
    const Bytes resource = VersionResource(layout);
    // Three 16-byte directory headers, each followed by its one 8-byte entry, fill 0x48 bytes; the
    // 16-byte data entry brings the total to 0x58. Offset 0x0E of each header holds the count of
    // ID entries, here 1. The high bit on an entry's offset marks a further directory, so the
    // language entry at 0x44 points straight at the data entry.
    Bytes tree(0x58, 0);
    Put16(tree, 0x0E, 1);
    Put32(tree, 0x10, 16);
    Put32(tree, 0x14, 0x80000000u | 0x18);
    Put16(tree, 0x18 + 0x0E, 1);
    Put32(tree, 0x28, 1);
    Put32(tree, 0x2C, 0x80000000u | 0x30);
    Put16(tree, 0x30 + 0x0E, 1);
    Put32(tree, 0x40, 0x409);
    Put32(tree, 0x44, 0x48);
    // The version bytes follow the tree directly, so their address is 0x1000 + 0x58 = 0x1058.
    Put32(tree, 0x48, kSectionRva + 0x58);
    Put32(tree, 0x4C, uint32_t(resource.size()));
    tree.insert(tree.end(), resource.begin(), resource.end());
    // The tree is padded to a multiple of 0x200, and that padded size serves as both the section's
    // virtual size and its raw size.
    while (tree.size() % 0x200 != 0)
        tree.push_back(0);

    // The headers occupy the first 0x200 bytes, so the tree appended below starts exactly at the
    // raw offset recorded in the section table.
    Bytes image(kRawOffset, 0);
    image[0] = 'M';
    image[1] = 'Z';
    // Offset 0x3C tells a reader where the PE signature begins.
    Put32(image, 0x3C, kPeOffset);
    Put32(image, kPeOffset, 0x00004550);
    const uint32_t coff = kPeOffset + 4;
    Put16(image, coff, 0x14C);
    Put16(image, coff + 2, 1);
    Put16(image, coff + 16, kOptionalSize);
    Put16(image, coff + 18, 0x0102);
    const uint32_t optional = coff + 20;
    Put16(image, optional, 0x10B);
    Put32(image, optional + 92, 16);
    Put32(image, optional + 96 + 16, kSectionRva);
    Put32(image, optional + 96 + 20, uint32_t(tree.size()));
    std::memcpy(&image[kSectionTable], ".rsrc", 5);
    Put32(image, kSectionTable + 8, uint32_t(tree.size()));
    Put32(image, kSectionTable + 12, kSectionRva);
    Put32(image, kSectionTable + 16, uint32_t(tree.size()));
    Put32(image, kSectionTable + 20, kRawOffset);
    image.insert(image.end(), tree.begin(), tree.end());
    return image;
}

}  // namespace tarvos::hostenv_tests
