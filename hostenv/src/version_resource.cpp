/*
 * Reads the version resource out of a PE image held in memory and turns it into string tables and
 * translations. PeImage::Parse checks the DOS and PE headers and records the resource directory's
 * address and the section table. At maps an image address to file bytes through those sections.
 * DirectoryEntry and VersionResource walk the three directory levels (type, name, language) down
 * to the resource's bytes. ParseBlock and Children split those bytes into nested length-prefixed
 * blocks, from which ReadVersionInfo collects StringFileInfo and VarFileInfo. Each read of the
 * image goes through U16 or U32, which answer nullopt past the end, and Parse must succeed before
 * VersionResource is called.
 */
#include "version_resource.h"

#include <cstdio>

#include "text_util.h"

namespace tarvos::hostenv {
namespace {

using Bytes = std::span<const uint8_t>;

// Type id looked up at the root of the resource directory.
constexpr uint32_t kResourceTypeVersion = 16;
// Index of the resource table among the optional header's data directories; each directory is 8
// bytes (address, size), so it lies 16 bytes past the first.
constexpr uint32_t kResourceDirectoryIndex = 2;
// Upper bound on the section count taken from the header, which caps the section loop and the
// vector it fills.
constexpr uint32_t kMaxSections = 96;
// In a directory entry's second word, this bit set means the rest is the offset of another
// directory; clear means the offset of a data entry.
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
// Block type whose value length counts UTF-16 units instead of bytes.
constexpr uint16_t kTextValue = 1;

// Little-endian read. The first test keeps the unsigned subtraction from wrapping: with size 10
// and offset 9, 10 - 9 = 1 < 2 gives nullopt instead of reading one byte past the end.
std::optional<uint16_t> U16(Bytes data, uint64_t offset) {
    if (offset > data.size() || data.size() - offset < 2) return std::nullopt;
    return uint16_t(data[offset] | (data[offset + 1] << 8));
}

// nullopt when either half runs past the end.
std::optional<uint32_t> U32(Bytes data, uint64_t offset) {
    const auto low = U16(data, offset);
    const auto high = U16(data, offset + 2);
    if (!low || !high) return std::nullopt;
    return uint32_t(*low) | (uint32_t(*high) << 16);
}

// Rounds up to a multiple of 4, e.g. 6 gives 8 and 8 stays 8; version blocks pad each field to
// 4-byte boundaries.
uint64_t Align4(uint64_t offset) {
    return (offset + 3) & ~uint64_t(3);
}

// The three fields read from each 40-byte section header, at offsets 12, 16 and 20.
struct Section {
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

class PeImage {
public:
    explicit PeImage(Bytes image) : image_(image) {}

    bool Parse() {
        // The DOS header is 0x40 bytes, and its dword at 0x3C holds the file offset of the PE
        // signature.
        if (image_.size() < 0x40 || image_[0] != 'M' || image_[1] != 'Z') return false;
        const auto peOffset = U32(image_, 0x3C);
        if (!peOffset) return false;
        const auto signature = U32(image_, *peOffset);
        if (!signature || *signature != 0x00004550) return false;  // "PE\0\0"
        // The COFF header follows the 4-byte signature: section count at +2, optional header size
        // at +16, optional header at +20.
        const uint64_t coff = uint64_t(*peOffset) + 4;
        const auto sectionCount = U16(image_, coff + 2);
        const auto optionalSize = U16(image_, coff + 16);
        if (!sectionCount || !optionalSize || *sectionCount > kMaxSections) return false;
        const uint64_t optional = coff + 20;
        const auto magic = U16(image_, optional);
        // 0x10B is PE32 and 0x20B is PE32+; PE32+ has wider fields before the directory count,
        // which is why the count sits at 92 or 108.
        if (!magic || (*magic != 0x10B && *magic != 0x20B)) return false;
        const uint64_t countOffset = optional + (*magic == 0x10B ? 92 : 108);
        const uint64_t directories = countOffset + 4;
        const auto directoryCount = U32(image_, countOffset);
        const uint64_t resourceEntry = directories + 8 * kResourceDirectoryIndex;
        // The resource directory must exist by count and lie inside the declared optional header
        // size, so a short header is not read on into the section table.
        if (!directoryCount || *directoryCount <= kResourceDirectoryIndex ||
            resourceEntry + 8 > optional + *optionalSize) {
            return false;
        }
        const auto resourceRva = U32(image_, resourceEntry);
        // An address of 0 means the image has no resources at all.
        if (!resourceRva || *resourceRva == 0) return false;
        resourceRva_ = *resourceRva;

        // The section table starts where the declared optional header size ends, not where the
        // magic alone would put it.
        const uint64_t table = optional + *optionalSize;
        for (uint32_t i = 0; i < *sectionCount; ++i) {
            const uint64_t header = table + 40 * uint64_t(i);
            const auto address = U32(image_, header + 12);
            const auto rawSize = U32(image_, header + 16);
            const auto rawOffset = U32(image_, header + 20);
            // One truncated section header fails the whole parse.
            if (!address || !rawSize || !rawOffset) return false;
            sections_.push_back({*address, *rawSize, *rawOffset});
        }
        return true;
    }

    // The bytes at an address of the loaded image, if the file holds all of them.
    std::optional<Bytes> At(uint64_t rva, uint64_t length) const {
        // The first section holding the whole range wins; the range must fit in the file-backed
        // raw size, so bytes only present in memory are never returned.
        for (const Section& section : sections_) {
            if (rva < section.virtualAddress) continue;
            const uint64_t delta = rva - section.virtualAddress;
            if (delta > section.rawSize || section.rawSize - delta < length) continue;
            const uint64_t offset = uint64_t(section.rawOffset) + delta;
            // A section whose raw data runs past the end of the file answers nullopt at once,
            // without trying later sections.
            if (offset > image_.size() || image_.size() - offset < length) return std::nullopt;
            return image_.subspan(size_t(offset), size_t(length));
        }
        return std::nullopt;
    }

    // The entry of a resource directory: the first one, or the one with that numeric id.
    std::optional<uint32_t> DirectoryEntry(uint32_t directory, std::optional<uint32_t> id) const {
        // Directory offsets are relative to the start of the resource directory; the 16-byte
        // header holds the named-entry count at 12 and the id-entry count at 14.
        const auto header = At(uint64_t(resourceRva_) + directory, 16);
        if (!header) return std::nullopt;
        // These dereferences cannot fail because the header span is 16 bytes long.
        const uint32_t named = *U16(*header, 12);
        const uint32_t count = named + *U16(*header, 14);
        const auto entries = At(uint64_t(resourceRva_) + directory + 16, 8 * uint64_t(count));
        if (!entries) return std::nullopt;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t name = *U32(*entries, 8 * uint64_t(i));
            // Without an id the very first entry is taken; with one, only entries after the named
            // ones are compared, since a named entry's first word is a name offset, not an id. The
            // answer is the entry's second word.
            if (!id || (i >= named && name == *id)) return *U32(*entries, 8 * uint64_t(i) + 4);
        }
        return std::nullopt;
    }

    // RT_VERSION, its first name, its first language: the resource's bytes.
    std::optional<Bytes> VersionResource() const {
        // The type level is searched by id; the loop then descends through the name and language
        // levels, taking the first entry of each, and each step must lead to a subdirectory.
        std::optional<uint32_t> entry = DirectoryEntry(0, kResourceTypeVersion);
        for (int level = 0; level < 2; ++level) {
            if (!entry || (*entry & kSubdirectoryBit) == 0) return std::nullopt;
            entry = DirectoryEntry(*entry & ~kSubdirectoryBit, std::nullopt);
        }
        // After the language level the entry must name a data entry: 8 bytes holding the data's
        // address and size.
        if (!entry || (*entry & kSubdirectoryBit) != 0) return std::nullopt;
        const auto dataEntry = At(uint64_t(resourceRva_) + *entry, 8);
        if (!dataEntry) return std::nullopt;
        // The data entry's address is an image address, not an offset into the resource directory,
        // so it goes straight to At.
        return At(*U32(*dataEntry, 0), *U32(*dataEntry, 4));
    }

private:
    Bytes image_;
    // Set by Parse; every directory offset is added to it.
    uint32_t resourceRva_ = 0;
    std::vector<Section> sections_;
};

// One node of the version tree: length, value length, type, key, value, children.
struct Block {
    uint16_t length = 0;
    uint16_t type = 0;
    std::u16string key;
    Bytes value;
    Bytes children;
};

// A block starts with three 16-bit fields: total length, value length and type; the total must
// cover those 6 bytes and fit in the data.
std::optional<Block> ParseBlock(Bytes data) {
    const auto length = U16(data, 0);
    const auto valueLength = U16(data, 2);
    const auto type = U16(data, 4);
    if (!length || !valueLength || !type || *length < 6 || *length > data.size()) {
        return std::nullopt;
    }
    // All further reads are confined to this block's own length, so a block never reads into the
    // one after it.
    const Bytes block = data.first(*length);
    Block out;
    out.length = *length;
    out.type = *type;
    uint64_t offset = 6;
    // The key is a NUL-terminated UTF-16 string at offset 6; if it has no terminator inside the
    // block, the whole block is rejected.
    for (;;) {
        const auto c = U16(block, offset);
        if (!c) return std::nullopt;
        offset += 2;
        if (*c == 0) break;
        out.key.push_back(char16_t(*c));
    }
    offset = Align4(offset);
    // A block that ends after its key has neither value nor children.
    if (offset >= block.size()) return out;
    // For a text value the length counts characters, e.g. a value length of 5 gives 10 bytes.
    const uint64_t valueBytes = *type == kTextValue ? uint64_t(*valueLength) * 2 : *valueLength;
    // The value is clipped to the block, but children start after the unclipped length, so an
    // oversized value length leaves no children.
    const uint64_t valueSize = std::min<uint64_t>(valueBytes, block.size() - offset);
    out.value = block.subspan(size_t(offset), size_t(valueSize));
    offset = Align4(offset + valueBytes);
    if (offset < block.size()) out.children = block.subspan(size_t(offset));
    return out;
}

std::vector<Block> Children(const Block& parent) {
    std::vector<Block> children;
    uint64_t offset = 0;
    // Children follow each other at 4-byte aligned offsets. Parsing stops when fewer than 6 bytes
    // remain or at the first malformed child, keeping those already parsed.
    while (offset + 6 <= parent.children.size()) {
        auto child = ParseBlock(parent.children.subspan(size_t(offset)));
        if (!child) break;
        // length is at least 6, so the offset always advances and the loop ends.
        offset = Align4(offset + child->length);
        children.push_back(std::move(*child));
    }
    return children;
}

std::u16string TextOf(Bytes value) {
    std::u16string text;
    // Stops at the first NUL or after the last whole 16-bit unit; an odd trailing byte is dropped.
    for (uint64_t offset = 0; offset + 2 <= value.size(); offset += 2) {
        const char16_t c = char16_t(*U16(value, offset));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

}  // namespace

std::optional<std::u16string> VersionInfo::StringValue(VersionTranslation translation,
                                                       std::u16string_view name) const {
    // Eight hex digits plus the terminator, e.g. language 0x0409 and code page 0x04B0 give
    // "040904B0".
    char key[9];
    std::snprintf(key, sizeof key, "%04X%04X", translation.language, translation.codePage);
    for (const VersionStringTable& table : tables) {
        // Compared ignoring case because the image may spell the hex digits in either case; the
        // first table and the first name that match win, so later duplicates are never returned.
        if (!EqualsIgnoringAsciiCase(table.key, Ascii(key))) continue;
        for (const auto& [stringName, value] : table.strings) {
            if (EqualsIgnoringAsciiCase(stringName, name)) return value;
        }
    }
    return std::nullopt;
}

std::optional<VersionInfo> ReadVersionInfo(std::span<const uint8_t> image) {
    PeImage pe(image);
    if (!pe.Parse()) return std::nullopt;
    const auto resource = pe.VersionResource();
    if (!resource) return std::nullopt;
    const auto root = ParseBlock(*resource);
    // Only the root's children are read; its own value is ignored.
    if (!root || root->key != u"VS_VERSION_INFO") return std::nullopt;

    VersionInfo info;
    for (const Block& section : Children(*root)) {
        if (section.key == u"StringFileInfo") {
            for (const Block& table : Children(section)) {
                VersionStringTable strings{table.key, {}};
                for (const Block& entry : Children(table)) {
                    strings.strings.emplace_back(entry.key, TextOf(entry.value));
                }
                info.tables.push_back(std::move(strings));
            }
        } else if (section.key == u"VarFileInfo") {
            for (const Block& var : Children(section)) {
                if (var.key != u"Translation") continue;
                // Each translation is 4 bytes, language then code page; fewer than 4 trailing
                // bytes are ignored.
                for (uint64_t offset = 0; offset + 4 <= var.value.size(); offset += 4) {
                    info.translations.push_back(
                        {*U16(var.value, offset), *U16(var.value, offset + 2)});
                }
            }
        }
    }
    return info;
}

VersionTranslation ChooseTranslation(const std::vector<VersionTranslation>& translations,
                                     uint16_t userLanguage) {
    // Pointer to the first translation that matches, or null.
    const auto find = [&](auto&& matches) -> const VersionTranslation* {
        for (const VersionTranslation& t : translations) {
            if (matches(t)) return &t;
        }
        return nullptr;
    };
    // The low byte is the primary language, e.g. 0x0809 and 0x0409 both give 9.
    const auto lowByte = [](uint16_t language) { return language & 0xFF; };
    // The rules are tried in order, e.g. user 0x0C07 with {0x0409, 0x0407}: no exact match, then
    // low byte 7 picks 0x0407 before English is considered.
    for (const VersionTranslation* chosen :
         {find([&](const VersionTranslation& t) { return t.language == userLanguage; }),
          find([&](const VersionTranslation& t) {
              return lowByte(t.language) == lowByte(userLanguage);
          }),
          find([&](const VersionTranslation& t) { return lowByte(t.language) == 0; }),
          find([&](const VersionTranslation& t) { return lowByte(t.language) == 9; })}) {
        if (chosen != nullptr) return *chosen;
    }
    // front() needs the non-empty list the declaration requires.
    return translations.front();
}

}  // namespace tarvos::hostenv
