/*
 * Reads and writes the little-endian fields of the encrypted-file record. LocateRecord finds where
 * a record starts: at offset 0, or else through the length trailer in the file's last four bytes.
 * ReadHeader walks the header fields from just past the marker, in the order Serialize writes
 * them, with a RecordCursor that advances over each field. Any failure throws through Fail with
 * the status code the caller supplies for that step. SafeStoredName turns the stored name into at
 * most one path component.
 */
#include "record.h"

#include <cstring>

#include "error.h"
#include "platform/win_path.h"

namespace tarvos::ciphercore {

// Little-endian: bytes 01 02 03 04 give 0x04030201.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreU32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    StoreU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

bool RecordCursor::ReadU32(uint32_t& value) {
    uint8_t bytes[4];
    // Goes through Read, so the cursor moves only when all four bytes were read.
    if (!Read(bytes)) return false;
    value = LoadU32(bytes);
    return true;
}

bool RecordCursor::Read(std::span<uint8_t> out) {
    // The position advances only when ReadAt reports success, so a failed read leaves the cursor
    // where it was.
    if (!store_.ReadAt(position_, std::as_writable_bytes(out))) return false;
    position_ += out.size();
    return true;
}

bool RecordCursor::Skip(uint64_t count) {
    // Two comparisons, so that position_ + count is never computed and cannot wrap. Moving exactly
    // to the end is allowed. For example, size 100 and position 90 with count 20 fails, because 90
    // > 80.
    if (count > store_.Size() || position_ > store_.Size() - count) return false;
    position_ += count;
    return true;
}

RecordLocation LocateRecord(ByteStore& store, const MarkerCodes& codes) {
    RecordCursor atStart(store, 0);
    uint32_t marker = 0;
    if (!atStart.ReadU32(marker)) Fail(codes.shortFirstRead);
    // The marker's low byte is the record kind. A record found at the start has no trailer.
    if (IsMarker(marker)) return RecordLocation{0, uint8_t(marker & 0xFF), std::nullopt};

    const uint64_t size = store.Size();
    uint32_t trailer = 0;
    // The trailer is the record's length from its start to the end of the file. For example, size
    // 5000 and trailer 1200 give start 3800. The trailer > size check keeps start from wrapping
    // below zero.
    RecordCursor atEnd(store, size - 4);
    if (!atEnd.ReadU32(trailer) || trailer > size) Fail(codes.trailerUnreadable);
    const uint64_t start = size - trailer;
    RecordCursor atRecord(store, start);
    if (!atRecord.ReadU32(marker)) Fail(codes.trailerMarkerShort);
    if (!IsMarker(marker)) Fail(codes.noMarkerAtTrailer);
    return RecordLocation{start, uint8_t(marker & 0xFF), trailer};
}

uint64_t RecordHeader::Length() const {
    // The fields are marker, name length, name, key length, the 20-byte key check and two slots of
    // keyLength bytes each. A name of 10 bytes and a key of 32, with neither hint nor attributes,
    // gives 4+4+10+4+20+64 = 106.
    uint64_t length = 4 + 4 + name.size() + 4 + kSha1Size + 2ull * keyLength;
    if (KindHasHint(kind)) length += 4 + hint.size();
    if (KindHasAttributes(kind)) length += 4;
    return length;
}

std::vector<uint8_t> RecordHeader::Serialize() const {
    std::vector<uint8_t> out;
    out.reserve(Length());
    // The hint comes before the name and the attributes after it; ReadHeader expects exactly this
    // order.
    AppendU32(out, kMarkerBase | kind);
    if (KindHasHint(kind)) {
        AppendU32(out, uint32_t(hint.size()));
        out.insert(out.end(), hint.begin(), hint.end());
    }
    AppendU32(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    if (KindHasAttributes(kind)) AppendU32(out, attributes);
    AppendU32(out, keyLength);
    out.insert(out.end(), keyCheck.begin(), keyCheck.end());
    out.insert(out.end(), slot1.begin(), slot1.end());
    out.insert(out.end(), slot2.begin(), slot2.end());
    return out;
}

RecordHeader ReadHeader(ByteStore& store, uint64_t start, uint8_t kind, const HeaderCodes& codes,
                        bool readSlot2) {
    RecordHeader header;
    header.kind = kind;
    // Skips the marker, which LocateRecord has already read and decoded into kind.
    RecordCursor cursor(store, start + 4);
    uint32_t length = 0;
    if (KindHasHint(kind)) {
        // Both length limits are checked before resize, so a corrupt length cannot size the
        // buffers beyond what readers accept.
        if (!cursor.ReadU32(length) || length > kMaxHintBytes) Fail(codes.hint);
        header.hint.resize(length);
        if (!cursor.Read(header.hint)) Fail(codes.hint);
    }
    if (!cursor.ReadU32(length)) Fail(codes.nameLength);
    if (length > kMaxNameBytes) Fail(codes.name);
    header.name.resize(length);
    if (!cursor.Read(header.name)) Fail(codes.name);
    if (KindHasAttributes(kind) && !cursor.ReadU32(header.attributes)) Fail(codes.attributes);
    if (!cursor.ReadU32(header.keyLength)) Fail(codes.keyLength);
    if (!cursor.Read(header.keyCheck)) Fail(codes.keyCheck);
    // The key length is checked before it is used to size the slots.
    if (!IsValidKeyLength(header.keyLength)) Fail(codes.badKeyLength);
    header.slot1.resize(header.keyLength);
    if (!cursor.Read(header.slot1)) Fail(codes.slot);
    // Without readSlot2, slot2 stays empty.
    if (readSlot2) {
        header.slot2.resize(header.keyLength);
        if (!cursor.Read(header.slot2)) Fail(codes.slot);
    }
    return header;
}

std::u16string SafeStoredName(const std::vector<uint8_t>& name) {
    std::u16string text;
    // Pairs of bytes form little-endian UTF-16 units; an odd last byte is dropped.
    for (size_t i = 0; i + 1 < name.size(); i += 2) {
        const auto unit = char16_t(name[i] | (name[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    std::u16string last(platform::FileNameOf(text));
    // "." and ".." would name the target folder or its parent, so they give an empty name.
    if (last == u"." || last == u"..") last.clear();
    return last;
}

}  // namespace tarvos::ciphercore
