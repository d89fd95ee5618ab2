/*
 * Tests the PE stub template and the resource code that finds and joins a payload. A record is
 * appended after the stub, JoinPayloadToStub patches the headers so that .rsrc and its placeholder
 * resource cover the record, and LocatePayload walks the resource tree to find it again.
 * Little-endian helpers read and write fields, and Layout follows the unedited template's own
 * headers to the file offsets that the tests check and the malformed cases edit. Stores differ by
 * test: MemoryByteStore edits the test's vector in place, ClaimedSizeStore fakes sizes near 4 GiB,
 * and FileByteStore uses a real file.
 */
#include "pe_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "byte_store.h"
#include "platform/file.h"
#include "stub_template.h"
#include "testing/pe_checksum.h"
#include "testing/temp_machine_root.h"

namespace tarvos::ciphercore {
namespace {

using Bytes = std::vector<std::byte>;

// Assembles a little-endian value byte by byte. vector::at throws std::out_of_range past the end,
// so a bad offset fails the test instead of reading stray memory.
uint32_t U16At(const Bytes& b, uint64_t at) {
    return std::to_integer<uint32_t>(b.at(at)) | std::to_integer<uint32_t>(b.at(at + 1)) << 8;
}
// Low half first, so the bytes 01 02 03 04 read as 0x04030201.
uint32_t U32At(const Bytes& b, uint64_t at) {
    return U16At(b, at) | U16At(b, at + 2) << 16;
}
// Writes the low byte first. Bits of v above 16 are dropped.
void SetU16(Bytes& b, uint64_t at, uint32_t v) {
    b.at(at) = std::byte(v & 0xFF);
    b.at(at + 1) = std::byte((v >> 8) & 0xFF);
}
void SetU32(Bytes& b, uint64_t at, uint32_t v) {
    SetU16(b, at, v & 0xFFFF);
    SetU16(b, at + 2, v >> 16);
}
// Rounds v up to a multiple of a, which must be nonzero. For example, AlignUp(0x425, 0x200) =
// 0x600 and AlignUp(0x400, 0x200) stays 0x400.
uint64_t AlignUp(uint64_t v, uint64_t a) {
    return (v + a - 1) / a * a;
}

// Where the interesting fields of an image are, found by following its own headers and tree.
struct Layout {
    // nt comes from the 32-bit value at 0x3C. .rsrc is taken to be section table entry 1, and its
    // PointerToRawData, at header + 20, is the base that every resource offset is added to. The
    // first entry of each directory sits 16 bytes past the directory's start. Name and
    // subdirectory offsets carry a high flag bit that is masked off, while the language entry's
    // offset leads to a data entry and is used as it stands.
    explicit Layout(const Bytes& b) {
        nt = U32At(b, 0x3C);
        rsrcHeader = Section(1);
        rsrc = U32At(b, rsrcHeader + 20);
        rootEntry = rsrc + 16;
        name = rsrc + (U32At(b, rootEntry) & 0x7FFFFFFF);
        typeDir = rsrc + (U32At(b, rootEntry + 4) & 0x7FFFFFFF);
        typeEntry = typeDir + 16;
        languageDir = rsrc + (U32At(b, typeEntry + 4) & 0x7FFFFFFF);
        languageEntry = languageDir + 16;
        dataEntry = rsrc + U32At(b, languageEntry + 4);
    }
    // PE32 offsets: section headers follow the 4-byte signature, the 20-byte file header and the
    // 224-byte optional header (nt + 248), at 40 bytes each. Optional-header fields sit at nt + 24
    // plus their offset, and data directory i sits at nt + 24 + 96 + 8 * i. So ResourceDirectory
    // is directory 2 and RelocDirectory is directory 5.
    uint64_t Section(uint32_t index) const { return nt + 248 + 40 * uint64_t{index}; }
    uint64_t SectionCount() const { return nt + 6; }
    uint64_t SectionAlignment() const { return nt + 24 + 32; }
    uint64_t FileAlignment() const { return nt + 24 + 36; }
    uint64_t SizeOfImage() const { return nt + 24 + 56; }
    uint64_t ResourceDirectory() const { return nt + 136; }
    uint64_t RelocDirectory() const { return nt + 24 + 96 + 5 * 8; }

    // All are file offsets into the image that Layout was built from. Edits made after
    // construction do not move them.
    uint64_t nt, rsrcHeader, rsrc, rootEntry, name, typeDir, typeEntry, languageDir, languageEntry,
        dataEntry;
};

// Returned by value, so each test gets its own vector to edit.
Bytes Template() {
    return stubgen::BuildStubTemplate();
}

// Byte i is (i * 131 + 7) mod 256, giving 7, 138, 13, and so on. Because the bytes are not
// constant, a shifted or misplaced copy fails the equality checks.
Bytes Record(uint32_t length) {
    Bytes record(length);
    for (uint32_t i = 0; i < length; ++i)
        record[i] = std::byte((i * 131 + 7) & 0xFF);
    return record;
}

// Takes the bytes by value, so the store wraps a copy and the caller's vector stays as it was.
std::optional<PayloadLocation> Locate(Bytes bytes) {
    MemoryByteStore store(bytes);
    return LocatePayload(store);
}

// Reads at most 8 bytes and stops at the first zero, so an 8-character name with no terminator is
// read whole.
std::string SectionName(const Bytes& b, uint64_t header) {
    std::string name;
    for (uint64_t i = 0; i < 8 && b.at(header + i) != std::byte{0}; ++i) {
        name.push_back(static_cast<char>(b.at(header + i)));
    }
    return name;
}

TEST(StubTemplate, IsAPe32ImageWithRsrcThenRelocLast) {
    const Bytes image = Template();
    const Layout at(image);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 2), "MZ");
    EXPECT_EQ(U32At(image, at.nt), 0x00004550u);        // "PE\0\0"
    EXPECT_EQ(U16At(image, at.nt + 4), 0x14Cu);         // i386
    EXPECT_EQ(U16At(image, at.nt + 20), 224u);          // optional header size
    EXPECT_NE(U16At(image, at.nt + 22) & 0x0002u, 0u);  // executable
    EXPECT_EQ(U16At(image, at.nt + 24), 0x10Bu);        // PE32
    EXPECT_EQ(U32At(image, at.nt + 24 + 92), 16u);      // data directories
    EXPECT_EQ(U32At(image, at.FileAlignment()), 0x200u);
    EXPECT_EQ(U32At(image, at.SectionAlignment()), 0x1000u);

    // The template must have exactly three sections in the order .text, .rsrc, .reloc, since
    // Layout assumes .rsrc is entry 1.
    ASSERT_EQ(U16At(image, at.SectionCount()), 3u);
    EXPECT_EQ(SectionName(image, at.Section(0)), ".text");
    EXPECT_EQ(SectionName(image, at.Section(1)), ".rsrc");
    EXPECT_EQ(SectionName(image, at.Section(2)), ".reloc");

    // Sections are laid out in table order, aligned, and the relocations end the file.
    uint64_t nextRaw = U32At(image, at.nt + 24 + 60);  // SizeOfHeaders
    // Each section's raw data must start where the previous one ended, and its raw size must be
    // its virtual size rounded to 0x200. Its virtual address must be 0x1000-aligned and not below
    // the previous section's aligned end.
    uint64_t nextVirtual = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint64_t s = at.Section(i);
        const uint32_t virtualSize = U32At(image, s + 8);
        const uint32_t virtualAddress = U32At(image, s + 12);
        EXPECT_EQ(U32At(image, s + 20), nextRaw) << i;
        EXPECT_EQ(virtualAddress % 0x1000, 0u) << i;
        EXPECT_GE(virtualAddress, nextVirtual) << i;
        EXPECT_EQ(U32At(image, s + 16), AlignUp(virtualSize, 0x200)) << i;
        nextRaw += U32At(image, s + 16);
        nextVirtual = AlignUp(uint64_t{virtualAddress} + virtualSize, 0x1000);
    }
    // The file ends exactly at the last section's raw data, so nothing follows .reloc.
    EXPECT_EQ(image.size(), nextRaw);
    EXPECT_EQ(U32At(image, at.SizeOfImage()), nextVirtual);
    // Section(3) is where a fourth header would begin. Bounding it by SizeOfHeaders checks that
    // the whole three-entry table lies inside the headers.
    EXPECT_GE(at.Section(3), 0x40u + 248u);
    EXPECT_LE(at.Section(3), U32At(image, at.nt + 24 + 60));

    // The resource directory must describe .rsrc's VirtualAddress and VirtualSize, and the
    // relocation directory must point at .reloc and be non-empty.
    EXPECT_EQ(U32At(image, at.ResourceDirectory()), U32At(image, at.rsrcHeader + 12));
    EXPECT_EQ(U32At(image, at.ResourceDirectory() + 4), U32At(image, at.rsrcHeader + 8));
    EXPECT_EQ(U32At(image, at.RelocDirectory()), U32At(image, at.Section(2) + 12));
    EXPECT_NE(U32At(image, at.RelocDirectory() + 4), 0u);
}

TEST(PeResource, FindsTheTemplatePlaceholder) {
    const Bytes image = Template();
    const auto found = Locate(image);
    ASSERT_TRUE(found);
    // The placeholder is a one-byte resource whose data is the character '1'.
    EXPECT_EQ(found->size, 1u);
    ASSERT_LT(found->offset, image.size());
    EXPECT_EQ(image[found->offset], std::byte{'1'});
}

// The fields a join may change; every other byte of the stub must come through unchanged.
std::set<uint64_t> JoinedFieldBytes(const Layout& at) {
    // Collects the data entry's RVA and size, .rsrc's VirtualSize and SizeOfRawData,
    // NumberOfSections, SizeOfImage, and the resource directory's RVA and size.
    std::set<uint64_t> bytes;
    auto add = [&](uint64_t offset, uint64_t length) {
        for (uint64_t i = 0; i < length; ++i)
            bytes.insert(offset + i);
    };
    add(at.dataEntry, 8);
    add(at.rsrcHeader + 8, 4);
    add(at.rsrcHeader + 16, 4);
    add(at.SectionCount(), 2);
    add(at.SizeOfImage(), 4);
    add(at.ResourceDirectory(), 8);
    return bytes;
}

// Parameterized by the length of the record appended after the stub.
class PeJoin : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PeJoin, RoundTripsAndPatchesTheHeaders) {
    const uint32_t recordLength = GetParam();
    const Bytes stub = Template();
    const Layout at(stub);
    const Bytes record = Record(recordLength);
    Bytes image = stub;
    // The store must hold the stub followed directly by the record, as the join expects.
    image.insert(image.end(), record.begin(), record.end());

    MemoryByteStore store(image);
    ASSERT_TRUE(JoinPayloadToStub(store, stub.size(), recordLength));

    const auto found = LocatePayload(store);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, stub.size());
    EXPECT_EQ(found->size, recordLength);

    // .rsrc now spans from its raw start to the record's end, covering the old .reloc bytes too.
    // With .rsrc starting 0x400 before the stub's end, a 37-byte record gives a virtual size of
    // 0x425, a raw size of 0x600 and 0x1DB zero bytes of padding.
    const uint64_t virtualSize = uint64_t{recordLength} + stub.size() - at.rsrc;
    const uint64_t rawSize = AlignUp(virtualSize, 0x200);
    const uint32_t rsrcAddress = U32At(stub, at.rsrcHeader + 12);
    // The join grows the file to .rsrc's raw start plus its aligned raw size.
    ASSERT_EQ(image.size(), at.rsrc + rawSize);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), image.begin() + int64_t(stub.size())));
    EXPECT_TRUE(std::all_of(image.begin() + int64_t(stub.size() + recordLength), image.end(),
                            [](std::byte b) { return b == std::byte{0}; }));

    // NumberOfSections falls from 3 to 2, which leaves .reloc out of the table.
    EXPECT_EQ(U16At(image, at.SectionCount()), 2u);
    EXPECT_EQ(U32At(image, at.rsrcHeader + 8), virtualSize);
    EXPECT_EQ(U32At(image, at.rsrcHeader + 16), rawSize);
    EXPECT_EQ(U32At(image, at.SizeOfImage()), AlignUp(rsrcAddress + virtualSize, 0x1000));
    EXPECT_EQ(U32At(image, at.ResourceDirectory()), rsrcAddress);
    EXPECT_EQ(U32At(image, at.ResourceDirectory() + 4), virtualSize);
    // The data entry's RVA maps the record into .rsrc: its VirtualAddress plus the record's
    // distance from .rsrc's raw start.
    EXPECT_EQ(U32At(image, at.dataEntry), rsrcAddress + stub.size() - at.rsrc);
    EXPECT_EQ(U32At(image, at.dataEntry + 4), recordLength);

    const auto changeable = JoinedFieldBytes(at);
    // Every stub byte outside the listed fields, including the old .reloc header and data, must be
    // unchanged.
    for (uint64_t i = 0; i < stub.size(); ++i) {
        if (changeable.contains(i)) continue;
        ASSERT_EQ(image[i], stub[i]) << "offset " << i;
    }
}

// The template's ".rsrc" starts 0x400 bytes before the stub's end, so multiples of 0x200 fill the
// section exactly and need no padding; the rest do.
INSTANTIATE_TEST_SUITE_P(RecordLengths, PeJoin,
                         ::testing::Values(0u, 1u, 37u, 0x1FFu, 0x200u, 0x201u, 0x1000u, 100003u));

TEST(PeJoin, KeepsANonZeroChecksumRightAndLeavesZeroAlone) {
    for (const uint32_t recordLength : {37u, 0x200u, 70001u}) {
        for (const bool checked : {false, true}) {
            Bytes image = Template();
            // Optional header + 64 is the PE CheckSum field. It is set to 0x1234 or 0 before the
            // join.
            const uint64_t field = Layout(image).nt + 24 + 64;
            SetU32(image, field, checked ? 0x1234u : 0u);
            const uint64_t stubLength = image.size();
            const Bytes record = Record(recordLength);
            image.insert(image.end(), record.begin(), record.end());
            MemoryByteStore store(image);
            ASSERT_TRUE(JoinPayloadToStub(store, stubLength, recordLength));
            // A nonzero checksum must equal the reference sum over the joined image, while zero
            // must stay zero. The lengths cover a padded record, an exact 0x200 and a large odd
            // one.
            EXPECT_EQ(U32At(image, field),
                      checked ? testing::ReferencePeChecksum(image, field) : 0u)
                << recordLength;
        }
    }
}

TEST(PeJoin, AJoinedImageCannotBeJoinedAgain) {
    Bytes image = Template();
    const uint64_t stubLength = image.size();
    const Bytes record = Record(300);
    image.insert(image.end(), record.begin(), record.end());
    MemoryByteStore store(image);
    ASSERT_TRUE(JoinPayloadToStub(store, stubLength, 300));

    // joined is the state after the first join. A second join over 10 more appended bytes must
    // fail and leave that prefix as it was.
    const Bytes joined = image;
    const Bytes more = Record(10);
    image.insert(image.end(), more.begin(), more.end());
    EXPECT_FALSE(JoinPayloadToStub(store, joined.size(), 10));
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), image.begin()));
}

TEST(PeJoin, RefusesLengthsThatDoNotDescribeTheStore) {
    const Bytes stub = Template();
    const uint64_t n = stub.size();
    struct Case {
        uint64_t stubLength;
        uint32_t recordLength;
    };
    // The store always holds the stub followed by 16 record bytes.
    for (const Case& c : {Case{n - 1, 17}, Case{n + 1, 15}, Case{n, 15}, Case{n, 17},
                          Case{n + 16, 0}, Case{0, 16}, Case{UINT64_MAX, 16}}) {
        Bytes image = stub;
        // The 16 extra bytes are 0x5A, and every case must leave all n + 16 bytes unchanged.
        image.resize(n + 16, std::byte{0x5A});
        const Bytes before = image;
        MemoryByteStore store(image);
        EXPECT_FALSE(JoinPayloadToStub(store, c.stubLength, c.recordLength))
            << c.stubLength << " " << c.recordLength;
        EXPECT_EQ(image, before);
    }
}

using Edit = std::function<void(Bytes&, const Layout&)>;

// edit changes the template using the offsets from the template's unedited Layout.
struct MalformedCase {
    const char* name;
    Edit edit;
    bool locatable;  // whether readers still find the placeholder after the edit
    // The join rewrites the data entry, so a stub whose placeholder entry alone is broken still
    // joins, and then holds a readable payload.
    bool joinable = false;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

// Uses each case's name as the test name, so names must be valid gtest identifiers.
std::string CaseName(const ::testing::TestParamInfo<MalformedCase>& info) {
    return info.param.name;
}

class PeMalformed : public ::testing::TestWithParam<MalformedCase> {};

// Checks the reader first: after the edit it must find or miss the placeholder as expected, and
// anything it finds must lie inside the file. A 40-byte record is then appended. Joinable cases
// must join and expose that record at the stub's end; all others must be refused with the bytes
// untouched.
TEST_P(PeMalformed, IsRefusedOrRepairedByTheJoin) {
    Bytes image = Template();
    const Layout at(image);
    GetParam().edit(image, at);
    const uint64_t stubLength = image.size();

    const auto found = Locate(image);
    EXPECT_EQ(found.has_value(), GetParam().locatable);
    if (found) {
        EXPECT_LE(found->offset + found->size, image.size());
    }

    const Bytes record = Record(40);
    image.insert(image.end(), record.begin(), record.end());
    const Bytes before = image;
    MemoryByteStore store(image);
    if (GetParam().joinable) {
        ASSERT_TRUE(JoinPayloadToStub(store, stubLength, 40));
        const auto joined = LocatePayload(store);
        ASSERT_TRUE(joined);
        EXPECT_EQ(joined->offset, stubLength);
        EXPECT_EQ(joined->size, 40u);
        return;
    }
    EXPECT_FALSE(JoinPayloadToStub(store, stubLength, 40));
    EXPECT_EQ(image, before);
}

// Boundaries in the table: 96 sections is still read but 97 is not. The name's length field holds
// 17, since 16 and 18 both fail and WrongName changes unit 16 at name + 2 + 32. The type ID is 138
// (0x8A), since 139 fails and so does 138 with the name bit. The data size case takes the
// placeholder's data to start at rsrc + 0x80.
const MalformedCase kMalformed[] = {
    // Headers.
    {"NtOffsetHuge", [](Bytes& b, const Layout&) { SetU32(b, 0x3C, 0xFFFFFFF0); }, false},
    {"NtOffsetPastEnd", [](Bytes& b, const Layout&) { SetU32(b, 0x3C, uint32_t(b.size())); },
     false},
    {"NtHeadersCutByEnd",
     [](Bytes& b, const Layout&) { SetU32(b, 0x3C, uint32_t(b.size() - 100)); }, false},
    {"BadSignature", [](Bytes& b, const Layout& at) { b[at.nt + 3] = std::byte{1}; }, false},
    {"ZeroResourceAddress",
     [](Bytes& b, const Layout& at) { SetU32(b, at.ResourceDirectory(), 0); }, false},
    {"ZeroResourceSize",
     [](Bytes& b, const Layout& at) { SetU32(b, at.ResourceDirectory() + 4, 0); }, false},
    {"SectionCountHuge", [](Bytes& b, const Layout& at) { SetU16(b, at.SectionCount(), 0xFFFF); },
     false},
    {"SectionCountJustOverLimit",
     [](Bytes& b, const Layout& at) { SetU16(b, at.SectionCount(), 97); }, false},
    // Readers stop at ".rsrc"; the join needs the whole table, which runs past the file's end.
    {"SectionCountAtLimitTableOutsideFile",
     [](Bytes& b, const Layout& at) { SetU16(b, at.SectionCount(), 96); }, true},
    {"SectionCountZero", [](Bytes& b, const Layout& at) { SetU16(b, at.SectionCount(), 0); },
     false},
    {"MissingRsrc", [](Bytes& b, const Layout& at) { b[at.rsrcHeader + 4] = std::byte{'x'}; },
     false},
    {"RsrcNameNotZeroPadded",
     [](Bytes& b, const Layout& at) { b[at.rsrcHeader + 7] = std::byte{' '}; }, false},
    // Resource tree.
    {"TwoNamedRootEntries", [](Bytes& b, const Layout& at) { SetU16(b, at.rsrc + 12, 2); }, false},
    {"RootEntryAsId",
     [](Bytes& b, const Layout& at) {
         // Moves the one root entry from the named count to the ID count.
         SetU16(b, at.rsrc + 12, 0);
         SetU16(b, at.rsrc + 14, 1);
     },
     false},
    {"NameFieldHighBitClear",
     [](Bytes& b, const Layout& at) {
         // Clears the high bit on the root entry's name offset, the bit that Layout masks off when
         // following it.
         SetU32(b, at.rootEntry, U32At(b, at.rootEntry) & 0x7FFFFFFF);
     },
     false},
    {"TypeFieldHighBitClear",
     [](Bytes& b, const Layout& at) {
         // Clears the same flag bit on the root entry's subdirectory offset.
         SetU32(b, at.rootEntry + 4, U32At(b, at.rootEntry + 4) & 0x7FFFFFFF);
     },
     false},
    {"NameOutsideFile", [](Bytes& b, const Layout& at) { SetU32(b, at.rootEntry, 0xFFFFFFFF); },
     false},
    {"WrongName", [](Bytes& b, const Layout& at) { b[at.name + 2 + 2 * 16] = std::byte{'X'}; },
     false},
    {"NameOneShorter", [](Bytes& b, const Layout& at) { SetU16(b, at.name, 16); }, false},
    {"NameOneLonger", [](Bytes& b, const Layout& at) { SetU16(b, at.name, 18); }, false},
    {"NameUnitHighByte", [](Bytes& b, const Layout& at) { b[at.name + 3] = std::byte{1}; }, false},
    {"TypeDirectoryOutsideFile",
     [](Bytes& b, const Layout& at) { SetU32(b, at.rootEntry + 4, 0xFFFFFFF8); }, false},
    {"TypeDirectoryIsRoot",
     [](Bytes& b, const Layout& at) { SetU32(b, at.rootEntry + 4, 0x80000000); }, false},
    {"TwoIdEntries", [](Bytes& b, const Layout& at) { SetU16(b, at.typeDir + 14, 2); }, false},
    {"WrongId", [](Bytes& b, const Layout& at) { SetU32(b, at.typeEntry, 139); }, false},
    {"IdWithNameBit", [](Bytes& b, const Layout& at) { SetU32(b, at.typeEntry, 0x8000008A); },
     false},
    {"LanguageFieldHighBitClear",
     [](Bytes& b, const Layout& at) {
         // Clears the flag bit on the type entry's offset to the language directory.
         SetU32(b, at.typeEntry + 4, U32At(b, at.typeEntry + 4) & 0x7FFFFFFF);
     },
     false},
    {"LanguageDirectoryOutsideFile",
     [](Bytes& b, const Layout& at) { SetU32(b, at.typeEntry + 4, 0xFFFFFFF0); }, false},
    {"DataFieldHighBitSet",
     [](Bytes& b, const Layout& at) {
         // Sets the high bit on the language entry's offset, the one field that Layout follows
         // unmasked because it leads to a data entry.
         SetU32(b, at.languageEntry + 4, U32At(b, at.languageEntry + 4) | 0x80000000);
     },
     false},
    {"DataEntryOutsideFile",
     [](Bytes& b, const Layout& at) { SetU32(b, at.languageEntry + 4, 0x7FFFFFF8); }, false},
    {"DataPastEndOfFile", [](Bytes& b, const Layout& at) { SetU32(b, at.dataEntry, 0xFFFFFF00); },
     false, true},
    {"DataSizePastEndOfFile",
     [](Bytes& b, const Layout& at) {
         // The size is one byte more than the file holds after rsrc + 0x80, so the data would run
         // past the end.
         SetU32(b, at.dataEntry + 4, uint32_t(b.size() - (at.rsrc + 0x80)) + 1);
     },
     false, true},
    {"DataSizeMaximal", [](Bytes& b, const Layout& at) { SetU32(b, at.dataEntry + 4, 0xFFFFFFFF); },
     false, true},
    {"DataAddressBelowResourceDirectory",
     [](Bytes& b, const Layout& at) { SetU32(b, at.dataEntry, 0); }, false, true},
    // Readers accept these; the join does not, since it cannot rebuild such a stub correctly.
    {"RsrcIsLastSection", [](Bytes& b, const Layout& at) { SetU16(b, at.SectionCount(), 2); },
     true},
    {"RelocEndsBeforeFile",
     [](Bytes& b, const Layout& at) {
         // Shrinks .reloc's SizeOfRawData by 0x200, so the last section ends before the file does.
         SetU32(b, at.Section(2) + 16, U32At(b, at.Section(2) + 16) - 0x200);
     },
     true},
    {"TextBeyondReloc",
     [](Bytes& b, const Layout& at) { SetU32(b, at.Section(0) + 20, uint32_t(b.size()) - 0x100); },
     true},
    {"RsrcOverlapsReloc",
     [](Bytes& b, const Layout& at) {
         // Grows .rsrc's SizeOfRawData by 0x200, so it runs into .reloc's raw data.
         SetU32(b, at.rsrcHeader + 16, U32At(b, at.rsrcHeader + 16) + 0x200);
     },
     true},
    {"RsrcBeforeText",
     [](Bytes& b, const Layout& at) {
         // Swaps the first two 40-byte section headers, putting .rsrc's header first in the table.
         std::swap_ranges(b.begin() + int64_t(at.Section(0)), b.begin() + int64_t(at.Section(1)),
                          b.begin() + int64_t(at.Section(1)));
     },
     true},
    // The section's raw data ends right before the type name.
    {"TypeNameOutsideRsrcRawData",
     [](Bytes& b, const Layout& at) { SetU32(b, at.rsrcHeader + 16, uint32_t(at.name - at.rsrc)); },
     true},
    {"DataEntryOutsideRsrcRawData",
     [](Bytes& b, const Layout& at) {
         // Points the language entry at .reloc's raw start, measured from .rsrc's raw start, so
         // the data entry lies outside .rsrc.
         SetU32(b, at.languageEntry + 4, U32At(b, at.Section(2) + 20) - uint32_t(at.rsrc));
     },
     false},
    // A complete tree in the unused data directories 3 to 15, the type name left where it was:
    // readers follow it, but the join would write the data entry and then the NT headers over it.
    {"RsrcInsideNtHeaders",
     [](Bytes& b, const Layout& at) {
         // r is data directory 3. The root goes at r, the type directory at r + 24, the language
         // directory at r + 48 and the data entry at r + 72, all within the 104 bytes of
         // directories 3 to 15. The name offset reaches back to the old name, and the data RVA is
         // set to land on rsrc + 0x80 measured from r.
         const uint64_t r = at.nt + 24 + 96 + 3 * 8;
         // The zeroed range also clears the relocation directory (index 5).
         std::fill(b.begin() + int64_t(r), b.begin() + int64_t(at.Section(0)), std::byte{0});
         SetU16(b, r + 12, 1);
         SetU32(b, r + 16, 0x80000000 | uint32_t(at.name - r));
         SetU32(b, r + 20, 0x80000000 | 24);
         SetU16(b, r + 24 + 14, 1);
         SetU32(b, r + 40, 138);
         SetU32(b, r + 44, 0x80000000 | 48);
         SetU32(b, r + 64 + 4, 72);
         SetU32(b, r + 72, U32At(b, at.rsrcHeader + 12) + uint32_t(at.rsrc + 0x80 - r));
         SetU32(b, r + 76, 1);
         // .rsrc's raw data now starts at r and runs up to .reloc's raw start, so the new tree and
         // the old type name both lie inside it.
         SetU32(b, at.rsrcHeader + 16, U32At(b, at.Section(2) + 20) - uint32_t(r));
         SetU32(b, at.rsrcHeader + 20, uint32_t(r));
     },
     true},
    {"FileAlignmentZero", [](Bytes& b, const Layout& at) { SetU32(b, at.FileAlignment(), 0); },
     true},
    {"FileAlignmentNotPowerOfTwo",
     [](Bytes& b, const Layout& at) { SetU32(b, at.FileAlignment(), 0x300); }, true},
    {"FileAlignmentHuge",
     [](Bytes& b, const Layout& at) { SetU32(b, at.FileAlignment(), 0x80000000); }, true},
    {"SectionAlignmentZero",
     [](Bytes& b, const Layout& at) { SetU32(b, at.SectionAlignment(), 0); }, true},
    {"SectionAlignmentNotPowerOfTwo",
     [](Bytes& b, const Layout& at) { SetU32(b, at.SectionAlignment(), 0x1800); }, true},
    {"ResourceDirectoryNotAtRsrc",
     [](Bytes& b, const Layout& at) {
         // The resource directory RVA and the data entry RVA both move up by 0x10.
         SetU32(b, at.ResourceDirectory(), U32At(b, at.ResourceDirectory()) + 0x10);
         SetU32(b, at.dataEntry, U32At(b, at.dataEntry) + 0x10);
     },
     true},
    // Writing the record's length into such an entry would redirect the walk itself.
    {"DataEntryOverlapsLanguageEntry",
     [](Bytes& b, const Layout& at) {
         // The data entry offset names the language entry itself, so the data entry's size field
         // is the very offset field that points to it.
         SetU32(b, at.languageEntry + 4, uint32_t(at.languageEntry - at.rsrc));
     },
     false},
};

// CaseName makes each malformed case show up under its own name.
INSTANTIATE_TEST_SUITE_P(Cases, PeMalformed, ::testing::ValuesIn(kMalformed), CaseName);

TEST(PeResource, TruncatedImagesAreRefusedUntilThePayloadFits) {
    // A joined 700-byte record gives a second image whose payload ends at the file's end.
    Bytes joined = Template();
    const uint64_t stubLength = joined.size();
    const Bytes record = Record(700);
    joined.insert(joined.end(), record.begin(), record.end());
    MemoryByteStore store(joined);
    ASSERT_TRUE(JoinPayloadToStub(store, stubLength, 700));

    // Each prefix shorter than the payload's end must be refused, and every longer prefix must
    // still find it at the same offset.
    for (const Bytes& image : {Template(), joined}) {
        const auto whole = Locate(image);
        ASSERT_TRUE(whole);
        const uint64_t needed = whole->offset + whole->size;
        for (uint64_t length = 0; length < image.size(); ++length) {
            const Bytes cut(image.begin(), image.begin() + int64_t(length));
            const auto found = Locate(cut);
            if (length < needed) {
                EXPECT_FALSE(found) << "length " << length;
            } else {
                ASSERT_TRUE(found) << "length " << length;
                EXPECT_EQ(found->offset, whole->offset);
            }
        }
    }

    // A stub cut anywhere, with a record after it, is not joined.
    const Bytes stub = Template();
    // Lengths step by 7 from 0, so the empty stub is covered. Each cut is followed by 20 bytes of
    // 0x33 that the join is told are the record.
    for (uint64_t length = 0; length < stub.size(); length += 7) {
        Bytes image(stub.begin(), stub.begin() + int64_t(length));
        image.resize(length + 20, std::byte{0x33});
        const Bytes before = image;
        MemoryByteStore cut(image);
        EXPECT_FALSE(JoinPayloadToStub(cut, length, 20)) << "length " << length;
        EXPECT_EQ(image, before);
    }
}

// A store that claims a size far beyond the bytes it keeps, so the join's 32-bit limits can be
// reached without gigabytes of memory. Writes past the kept bytes are only noted.
class ClaimedSizeStore final : public ByteStore {
public:
    // The store starts out claiming size bytes, while only the referenced vector holds data.
    ClaimedSizeStore(Bytes& bytes, uint64_t size) : bytes_(bytes), size_(size) {}
    uint64_t Size() override { return size_; }
    bool ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
        // Offset is checked before the subtraction, so bytes_.size() - offset never wraps. Any
        // read not wholly inside the kept bytes fails.
        if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) return false;
        std::copy_n(bytes_.begin() + int64_t(offset), buffer.size(), buffer.begin());
        return true;
    }
    bool WriteAt(uint64_t offset, std::span<const std::byte> data) override {
        // A write that starts at or past the kept bytes is recorded and may raise the claimed
        // size. A write that starts inside them but runs past them fails.
        if (offset >= bytes_.size()) {
            farWrites.push_back({offset, data.size()});
            size_ = std::max(size_, offset + data.size());
            return true;
        }
        if (data.size() > bytes_.size() - offset) return false;
        std::copy(data.begin(), data.end(), bytes_.begin() + int64_t(offset));
        return true;
    }

    // Pairs of offset and length, one for each write past the kept bytes.
    std::vector<std::pair<uint64_t, uint64_t>> farWrites;

private:
    // A reference, so the vector must outlive the store, and in-range writes land in it.
    Bytes& bytes_;
    uint64_t size_;
};

TEST(PeJoin, RecordLengthsNearThe32BitLimit) {
    const Bytes stub = Template();
    const Layout at(stub);
    const uint64_t fromRsrc = stub.size() - at.rsrc;  // bytes of the stub inside the new section
    const uint64_t rsrcAddress = U32At(stub, at.rsrcHeader + 12);
    // The largest section that still fits a 32-bit SizeOfImage.
    const uint64_t maxVirtualSize = 0xFFFFF000 - rsrcAddress;

    // maxVirtualSize is chosen so that rsrcAddress + virtualSize, rounded up to 0x1000, still fits
    // in 32 bits.
    struct Case {
        uint64_t recordLength;
        bool joins;
    };
    // 0xFFFFFFFF pushes the virtual size past 32 bits. 0xFFFFFFFF - fromRsrc gives a virtual size
    // of 0xFFFFFFFF, whose 0x200-aligned raw size does not fit. 0xFFFFFE00 - fromRsrc fits the raw
    // size but not SizeOfImage. The last three cases sit one above, at, and five below the largest
    // accepted length.
    for (const Case& c :
         {Case{0xFFFFFFFF, false}, Case{0xFFFFFFFF - fromRsrc, false},
          Case{0xFFFFFE00 - fromRsrc, false}, Case{maxVirtualSize - fromRsrc + 1, false},
          Case{maxVirtualSize - fromRsrc, true}, Case{maxVirtualSize - fromRsrc - 5, true}}) {
        SCOPED_TRACE(c.recordLength);
        Bytes image = stub;
        // The claimed size covers the record without allocating it, since only the stub's bytes
        // are kept.
        ClaimedSizeStore store(image, stub.size() + c.recordLength);
        // Every case is at most 0xFFFFFFFF, so the cast keeps the exact value.
        const uint32_t recordLength = uint32_t(c.recordLength);
        ASSERT_EQ(JoinPayloadToStub(store, stub.size(), recordLength), c.joins);
        if (!c.joins) {
            EXPECT_EQ(image, stub);
            // A refused join must write nothing, not even past the kept bytes.
            EXPECT_TRUE(store.farWrites.empty());
            continue;
        }
        const uint64_t virtualSize = c.recordLength + fromRsrc;
        EXPECT_EQ(U32At(image, at.SizeOfImage()), AlignUp(rsrcAddress + virtualSize, 0x1000));
        EXPECT_EQ(U32At(image, at.rsrcHeader + 16), AlignUp(virtualSize, 0x200));
        const auto found = LocatePayload(store);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->offset, stub.size());
        EXPECT_EQ(found->size, recordLength);
    }
}

TEST(PeJoin, WorksOnAFileStore) {
    tarvos::testing::TempMachineRoot machine;
    const auto path = machine.work() / "sealed.exe";
    std::filesystem::create_directories(path.parent_path());
    const Bytes stub = Template();
    const Bytes record = Record(1234);
    Bytes image = stub;
    image.insert(image.end(), record.begin(), record.end());
    tarvos::testing::WriteFileBytes(
        path, std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    {
        // The store is scoped so the read-write handle is closed before the file is read back.
        auto file = platform::File::Open(path, platform::Access::kReadWrite, platform::kShareNone);
        FileByteStore store(file);
        ASSERT_TRUE(JoinPayloadToStub(store, stub.size(), 1234));
    }

    const std::string written = tarvos::testing::ReadFileBytes(path);
    const Bytes bytes(reinterpret_cast<const std::byte*>(written.data()),
                      reinterpret_cast<const std::byte*>(written.data()) + written.size());
    // .rsrc's raw start is 0x200-aligned and its raw size is rounded to 0x200, so the joined
    // file's length is a multiple of 0x200.
    EXPECT_EQ(bytes.size() % 0x200, 0u);
    auto file = platform::File::Open(path, platform::Access::kRead, platform::kShareRead);
    FileByteStore store(file);
    const auto found = LocatePayload(store);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, stub.size());
    EXPECT_EQ(found->size, 1234u);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), bytes.begin() + int64_t(stub.size())));
}

}  // namespace
}  // namespace tarvos::ciphercore
