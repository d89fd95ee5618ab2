#include "pe_resource.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace tarvos::ciphercore {
namespace {

constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kNtOffsetField = 0x3C;
// "PE\0\0", the COFF header and the optional header of a PE32 image (the 32-bit stub) or of a
// PE32+ image (64-bit builds of the stub, used in tests); the two differ in their data directories.
constexpr size_t kNtHeadersSize = 4 + 20 + 224;
constexpr size_t kNtHeadersSize64 = 4 + 20 + 240;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr size_t kSectionHeaderSize = 40;
// Real images have a handful of sections; the bound keeps a hostile count from driving the walk.
constexpr uint16_t kMaxSections = 96;
// The largest file alignment a PE image may declare; it also bounds the padding a join appends.
constexpr uint64_t kMaxFileAlignment = 0x10000;

// Field offsets inside the NT headers ("PE\0\0", COFF header, PE32 optional header).
constexpr size_t kSectionCountAt = 4 + 2;
constexpr size_t kSectionAlignmentAt = 24 + 32;
constexpr size_t kFileAlignmentAt = 24 + 36;
constexpr size_t kSizeOfImageAt = 24 + 56;
constexpr size_t kCheckSumAt = 24 + 64;
constexpr size_t kMagicAt = 24;
constexpr size_t kResourceDirectoryAt = 24 + 96 + 2 * 8;
constexpr size_t kResourceDirectoryAt64 = 24 + 112 + 2 * 8;

// Field offsets inside a section header.
constexpr size_t kVirtualSizeAt = 8;
constexpr size_t kVirtualAddressAt = 12;
constexpr size_t kRawSizeAt = 16;
constexpr size_t kRawOffsetAt = 20;

constexpr uint32_t kHighBit = 0x80000000;
constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();
constexpr std::array<std::byte, 8> kRsrcName{std::byte{'.'}, std::byte{'r'}, std::byte{'s'},
                                             std::byte{'r'}, std::byte{'c'}};
constexpr size_t kTypeNameLength = std::size(kPayloadResourceType) - 1;

uint16_t GetU16(std::span<const std::byte> bytes, size_t at) {
    return static_cast<uint16_t>(std::to_integer<uint16_t>(bytes[at]) |
                                 std::to_integer<uint16_t>(bytes[at + 1]) << 8);
}

uint32_t GetU32(std::span<const std::byte> bytes, size_t at) {
    return static_cast<uint32_t>(GetU16(bytes, at)) | static_cast<uint32_t>(GetU16(bytes, at + 2))
                                                          << 16;
}

void PutU32(std::span<std::byte> bytes, size_t at, uint64_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
}

void PutU16(std::span<std::byte> bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<std::byte>(value);
    bytes[at + 1] = static_cast<std::byte>(value >> 8);
}

template <size_t N>
std::optional<std::array<std::byte, N>> Read(ByteStore& store, uint64_t offset) {
    std::array<std::byte, N> bytes;
    if (!store.ReadAt(offset, bytes)) return std::nullopt;
    return bytes;
}

bool IsPowerOfTwo(uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

struct NtHeaders {
    uint64_t offset = 0;
    std::array<std::byte, kNtHeadersSize64> bytes{};
    size_t size = kNtHeadersSize;
    size_t resourceAt = kResourceDirectoryAt;

    std::span<std::byte> Written() { return std::span(bytes).first(size); }

    uint16_t SectionCount() const { return GetU16(bytes, kSectionCountAt); }
    uint32_t ResourceAddress() const { return GetU32(bytes, resourceAt); }
    uint32_t ResourceSize() const { return GetU32(bytes, resourceAt + 4); }
    uint64_t SectionHeaderOffset(uint16_t index) const {
        return offset + size + uint64_t{index} * kSectionHeaderSize;
    }
};

struct SectionHeader {
    uint64_t offset = 0;
    std::array<std::byte, kSectionHeaderSize> bytes{};

    bool IsRsrc() const { return std::equal(kRsrcName.begin(), kRsrcName.end(), bytes.begin()); }
    uint32_t VirtualAddress() const { return GetU32(bytes, kVirtualAddressAt); }
    uint32_t RawSize() const { return GetU32(bytes, kRawSizeAt); }
    uint32_t RawOffset() const { return GetU32(bytes, kRawOffsetAt); }
    uint64_t RawEnd() const { return uint64_t{RawOffset()} + RawSize(); }
};

std::optional<NtHeaders> ReadNtHeaders(ByteStore& image) {
    const auto dos = Read<kDosHeaderSize>(image, 0);
    if (!dos) return std::nullopt;
    NtHeaders nt;
    nt.offset = GetU32(*dos, kNtOffsetField);
    if (!image.ReadAt(nt.offset, std::span(nt.bytes).first(kNtHeadersSize))) return std::nullopt;
    constexpr std::array<std::byte, 4> kSignature{std::byte{'P'}, std::byte{'E'}};
    if (!std::equal(kSignature.begin(), kSignature.end(), nt.bytes.begin())) return std::nullopt;
    if (GetU16(nt.bytes, kMagicAt) == kMagicPe32Plus) {
        nt.size = kNtHeadersSize64;
        nt.resourceAt = kResourceDirectoryAt64;
        if (!image.ReadAt(nt.offset + kNtHeadersSize,
                          std::span(nt.bytes).subspan(kNtHeadersSize, nt.size - kNtHeadersSize))) {
            return std::nullopt;
        }
    }
    if (nt.ResourceAddress() == 0 || nt.ResourceSize() == 0) return std::nullopt;
    return nt;
}

std::optional<SectionHeader> ReadSectionHeader(ByteStore& image, const NtHeaders& nt,
                                               uint16_t index) {
    SectionHeader section;
    section.offset = nt.SectionHeaderOffset(index);
    if (!image.ReadAt(section.offset, section.bytes)) return std::nullopt;
    return section;
}

struct Extent {
    uint64_t begin = 0;
    uint64_t end = 0;

    bool Overlaps(const Extent& other) const { return begin < other.end && other.begin < end; }
    bool Within(uint64_t first, uint64_t last) const { return first <= begin && end <= last; }
};

struct ResourceWalk {
    uint64_t dataEntryOffset = 0;
    std::array<std::byte, 16> dataEntry{};
    // Every other structure the walk read, so a writer can tell whether rewriting the data entry
    // would change the walk.
    std::array<Extent, 6> structures{};

    uint32_t DataAddress() const { return GetU32(dataEntry, 0); }
    uint32_t DataSize() const { return GetU32(dataEntry, 4); }
};

// Follows the payload path through the resource tree whose root is at file offset rsrc: the single
// named root entry "DIVUZEDIZADIVOZAZ", its single ID entry 138, and that entry's first language.
std::optional<ResourceWalk> WalkResourceTree(ByteStore& image, uint64_t rsrc) {
    ResourceWalk walk;

    const auto root = Read<16>(image, rsrc);
    if (!root || GetU16(*root, 12) != 1) return std::nullopt;
    const uint64_t rootEntryOffset = rsrc + 16;
    const auto rootEntry = Read<8>(image, rootEntryOffset);
    if (!rootEntry) return std::nullopt;
    const uint32_t nameField = GetU32(*rootEntry, 0);
    const uint32_t typeField = GetU32(*rootEntry, 4);
    if ((nameField & kHighBit) == 0 || (typeField & kHighBit) == 0) return std::nullopt;

    const uint64_t nameOffset = rsrc + (nameField & ~kHighBit);
    const auto nameLength = Read<2>(image, nameOffset);
    if (!nameLength || GetU16(*nameLength, 0) != kTypeNameLength) return std::nullopt;
    const auto name = Read<2 * kTypeNameLength>(image, nameOffset + 2);
    if (!name) return std::nullopt;
    for (size_t i = 0; i < kTypeNameLength; ++i) {
        if (GetU16(*name, 2 * i) != kPayloadResourceType[i]) return std::nullopt;
    }

    const uint64_t typeOffset = rsrc + (typeField & ~kHighBit);
    const auto type = Read<16>(image, typeOffset);
    if (!type || GetU16(*type, 14) != 1) return std::nullopt;
    const auto typeEntry = Read<8>(image, typeOffset + 16);
    if (!typeEntry || GetU32(*typeEntry, 0) != kPayloadResourceId) return std::nullopt;
    const uint32_t languageField = GetU32(*typeEntry, 4);
    if ((languageField & kHighBit) == 0) return std::nullopt;

    const uint64_t languageEntryOffset = rsrc + (languageField & ~kHighBit) + 16;
    const auto languageEntry = Read<8>(image, languageEntryOffset);
    if (!languageEntry) return std::nullopt;
    const uint32_t dataField = GetU32(*languageEntry, 4);
    if ((dataField & kHighBit) != 0) return std::nullopt;

    walk.dataEntryOffset = rsrc + dataField;
    if (!image.ReadAt(walk.dataEntryOffset, walk.dataEntry)) return std::nullopt;
    walk.structures = {{{rsrc, rsrc + 16},
                        {rootEntryOffset, rootEntryOffset + 8},
                        {nameOffset, nameOffset + 2 + 2 * kTypeNameLength},
                        {typeOffset, typeOffset + 16},
                        {typeOffset + 16, typeOffset + 24},
                        {languageEntryOffset, languageEntryOffset + 8}}};
    return walk;
}

}  // namespace

std::optional<PayloadLocation> LocatePayload(ByteStore& image) {
    const auto nt = ReadNtHeaders(image);
    if (!nt) return std::nullopt;
    const uint16_t count = nt->SectionCount();
    if (count > kMaxSections) return std::nullopt;

    std::optional<uint64_t> rsrc;
    for (uint16_t i = 0; i < count && !rsrc; ++i) {
        const auto section = ReadSectionHeader(image, *nt, i);
        if (!section) return std::nullopt;
        if (section->IsRsrc()) rsrc = section->RawOffset();
    }
    if (!rsrc) return std::nullopt;

    const auto walk = WalkResourceTree(image, *rsrc);
    if (!walk) return std::nullopt;
    // The data entry holds an address in the loaded image; its file offset is relative to the
    // resource directory's own address and raw offset.
    const uint64_t shifted = uint64_t{walk->DataAddress()} + *rsrc;
    if (shifted < nt->ResourceAddress()) return std::nullopt;
    const uint64_t offset = shifted - nt->ResourceAddress();
    const uint64_t fileSize = image.Size();
    if (offset > fileSize || walk->DataSize() > fileSize - offset) return std::nullopt;
    return PayloadLocation{offset, walk->DataSize()};
}

bool JoinPayloadToStub(ByteStore& image, uint64_t stubLength, uint32_t recordLength) {
    // The record must be exactly what follows the stub.
    const uint64_t storeSize = image.Size();
    if (stubLength > storeSize || storeSize - stubLength != recordLength) return false;

    auto nt = ReadNtHeaders(image);
    if (!nt || nt->offset < kDosHeaderSize) return false;
    const uint16_t count = nt->SectionCount();
    if (count < 2 || count > kMaxSections) return false;

    std::vector<SectionHeader> sections;
    sections.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        auto section = ReadSectionHeader(image, *nt, i);
        if (!section) return false;
        sections.push_back(*section);
    }
    const auto rsrcIt = std::find_if(sections.begin(), sections.end(),
                                     [](const SectionHeader& s) { return s.IsRsrc(); });
    // ".rsrc" is followed only by the relocation section, which the join drops from the table.
    if (rsrcIt == sections.end() || rsrcIt != sections.end() - 2) return false;
    SectionHeader rsrc = *rsrcIt;
    const SectionHeader& last = sections.back();

    const uint64_t fileAlignment = GetU32(nt->bytes, kFileAlignmentAt);
    const uint64_t sectionAlignment = GetU32(nt->bytes, kSectionAlignmentAt);
    if (!IsPowerOfTwo(fileAlignment) || fileAlignment > kMaxFileAlignment ||
        !IsPowerOfTwo(sectionAlignment)) {
        return false;
    }

    const uint64_t r = rsrc.RawOffset();
    const uint64_t e = last.RawEnd();
    if (e != stubLength) return false;
    if (r < nt->SectionHeaderOffset(count) || rsrc.RawEnd() > last.RawOffset()) return false;
    for (const SectionHeader& s : sections) {
        if (s.RawSize() != 0 && s.RawEnd() > e) return false;
    }
    // Readers take payload offsets relative to the resource directory's address, which the join
    // sets to the section's own address.
    if (nt->ResourceAddress() != rsrc.VirtualAddress()) return false;

    const auto walk = WalkResourceTree(image, r);
    if (!walk) return false;
    const Extent dataEntry{walk->dataEntryOffset, walk->dataEntryOffset + 16};
    if (!dataEntry.Within(r, rsrc.RawEnd())) return false;
    for (const Extent& structure : walk->structures) {
        if (!structure.Within(r, rsrc.RawEnd()) || structure.Overlaps(dataEntry)) return false;
    }

    const uint64_t dataAddress = e + nt->ResourceAddress() - r;
    const uint64_t virtualSize = uint64_t{recordLength} + e - r;
    const uint64_t rawSize = AlignUp(virtualSize, fileAlignment);
    const uint64_t imageSize =
        AlignUp(uint64_t{rsrc.VirtualAddress()} + virtualSize, sectionAlignment);
    if (dataAddress > kU32Max || rawSize > kU32Max || imageSize > kU32Max) return false;

    auto entry = walk->dataEntry;
    PutU32(entry, 0, dataAddress);
    PutU32(entry, 4, recordLength);
    PutU32(rsrc.bytes, kVirtualSizeAt, virtualSize);
    PutU32(rsrc.bytes, kRawSizeAt, rawSize);
    PutU16(nt->bytes, kSectionCountAt, static_cast<uint16_t>(count - 1));
    PutU32(nt->bytes, kSizeOfImageAt, imageSize);
    PutU32(nt->bytes, nt->resourceAt, rsrc.VirtualAddress());
    PutU32(nt->bytes, nt->resourceAt + 4, virtualSize);

    // Everything below goes to places that were just read, except the padding, which starts at the
    // store's end. The padding goes first because extending the file is the write most likely to
    // fail; the NT headers go last so the section count changes only once the rest is in place.
    const std::vector<std::byte> padding(static_cast<size_t>(rawSize - virtualSize));
    if (!padding.empty() && !image.WriteAt(storeSize, padding)) return false;
    if (!image.WriteAt(walk->dataEntryOffset, entry) || !image.WriteAt(rsrc.offset, rsrc.bytes) ||
        !image.WriteAt(nt->offset, nt->Written())) {
        return false;
    }
    // A stub that carries a checksum keeps a right one; zero means "not checked" and stays.
    if (GetU32(nt->bytes, kCheckSumAt) == 0) return true;
    const auto checksum = ImageChecksum(image, nt->offset + kCheckSumAt);
    if (!checksum) return false;
    PutU32(nt->bytes, kCheckSumAt, *checksum);
    return image.WriteAt(nt->offset, nt->Written());
}

std::optional<uint32_t> ImageChecksum(ByteStore& image, uint64_t checksumOffset) {
    const uint64_t size = image.Size();
    if (size > kU32Max) return std::nullopt;
    std::vector<std::byte> chunk(0x10000);
    uint64_t sum = 0;
    for (uint64_t at = 0; at < size; at += chunk.size()) {
        const auto part =
            std::span(chunk).first(size_t(std::min<uint64_t>(chunk.size(), size - at)));
        if (!image.ReadAt(at, part)) return std::nullopt;
        for (size_t i = 0; i < part.size(); i += 2) {
            const uint64_t offset = at + i;
            // The checksum field itself counts as zero.
            if (offset >= checksumOffset && offset < checksumOffset + 4) continue;
            sum += std::to_integer<uint16_t>(part[i]) |
                   (i + 1 < part.size() ? std::to_integer<uint16_t>(part[i + 1]) << 8 : 0);
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + size);
}

}  // namespace tarvos::ciphercore
