#pragma once
// The encrypted-file record: marker, optional hint, stored name, optional attributes, key length,
// key check, two wrapped copies of the file key, then the data, its SHA-1 and (for payloads of
// self-decrypting files) a length trailer.
//
// The layout, the SHA-1 key check and the data digest are the Windows suite's, so that its files
// still open here; see crypto.h for why the weak primitives stay and what the Coffer uses instead.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "byte_store.h"
#include "ciphercore/status.h"
#include "crypto.h"

namespace tarvos::ciphercore {

inline constexpr uint32_t kMarkerBase = 0xF8EBD600;
inline constexpr uint32_t kMarkerMask = 0xFFFFFF00;

enum RecordKind : uint8_t {
    kKindPayload = 0x01,
    kKindFile = 0x02,
    kKindUnused = 0x03,
    kKindFileWithHint = 0x04,
    kKindPayloadWithHint = 0x05,
};

inline bool IsMarker(uint32_t value) {
    return (value & kMarkerMask) == kMarkerBase;
}
inline bool KindHasHint(uint8_t kind) {
    return kind == kKindFileWithHint || kind == kKindPayloadWithHint;
}
inline bool KindHasAttributes(uint8_t kind) {
    return kind == kKindFile || kind == kKindFileWithHint;
}
inline bool KindIsPayload(uint8_t kind) {
    return kind == kKindPayload || kind == kKindPayloadWithHint;
}
inline bool KindIsReadable(uint8_t kind) {
    return kind == kKindPayload || kind == kKindFile || kind == kKindFileWithHint ||
           kind == kKindPayloadWithHint;
}

// Readers keep the hint and name in fixed buffers and refuse anything larger.
inline constexpr uint32_t kMaxHintBytes = 1036;
inline constexpr uint32_t kMaxNameBytes = 1022;

// A sequential reader over a byte store that never reads past its end.
class RecordCursor {
public:
    RecordCursor(ByteStore& store, uint64_t position) : store_(store), position_(position) {}
    bool ReadU32(uint32_t& value);
    bool Read(std::span<uint8_t> out);
    bool Skip(uint64_t count);
    uint64_t position() const { return position_; }

private:
    ByteStore& store_;
    uint64_t position_;
};

uint32_t LoadU32(const uint8_t* p);
void StoreU32(uint8_t* p, uint32_t value);
void AppendU32(std::vector<uint8_t>& out, uint32_t value);

// Where a record starts: at offset 0, or, for an old-style self-decrypting file, at
// file length - T where T is the file's last four bytes.
struct RecordLocation {
    uint64_t start = 0;
    uint8_t kind = 0;
    std::optional<uint32_t> trailer;  // T when the record was found through the trailer
};

// The status each failure of the marker lookup maps to; an operation names its own.
struct MarkerCodes {
    uint32_t shortFirstRead;
    uint32_t trailerUnreadable;  // T unreadable or pointing outside the file
    uint32_t noMarkerAtTrailer;
    uint32_t trailerMarkerShort;  // the four bytes at the trailer position unreadable
};

RecordLocation LocateRecord(ByteStore& store, const MarkerCodes& codes);

struct RecordHeader {
    uint8_t kind = 0;
    std::vector<uint8_t> hint;  // UTF-16LE bytes
    std::vector<uint8_t> name;  // UTF-16LE bytes
    uint32_t attributes = 0;
    uint32_t keyLength = 0;
    Sha1Digest keyCheck{};  // SHA-1 of the file key: an unsalted check, kept for the Windows files
    std::vector<uint8_t> slot1;
    std::vector<uint8_t> slot2;

    // Bytes from the marker to the end of slot 2.
    uint64_t Length() const;
    std::vector<uint8_t> Serialize() const;
};

// The status each failure of a header read maps to.
struct HeaderCodes {
    uint32_t hint;
    uint32_t nameLength;
    uint32_t name;
    uint32_t attributes;
    uint32_t keyLength;
    uint32_t keyCheck;
    uint32_t badKeyLength;
    uint32_t slot;
};

inline constexpr HeaderCodes kDecryptHeaderCodes{
    .hint = ZUZA_E_READ,
    .nameLength = ZUZA_E_NAME_LENGTH,
    .name = ZUZA_E_NAME,
    .attributes = ZUZA_E_READ,
    .keyLength = ZUZA_E_KEY_LENGTH_FIELD,
    .keyCheck = ZUZA_E_KEY_CHECK_FIELD,
    .badKeyLength = ZUZA_E_KEY_LENGTH,
    .slot = ZUZA_E_READ,
};
inline constexpr HeaderCodes kKeyCheckHeaderCodes{
    .hint = ZUZA_E_READ,
    .nameLength = ZUZA_E_READ,
    .name = ZUZA_E_CHECK_NAME,
    .attributes = ZUZA_E_READ,
    .keyLength = ZUZA_E_READ,
    .keyCheck = ZUZA_E_CHECK_KEY_CHECK,
    .badKeyLength = ZUZA_E_CHECK_KEY_LENGTH,
    .slot = ZUZA_E_READ,
};

// Reads the header whose marker (of the given kind) is at start; reads slot 2 only when asked.
// Throws CipherError with the code of the field that failed.
RecordHeader ReadHeader(ByteStore& store, uint64_t start, uint8_t kind, const HeaderCodes& codes,
                        bool readSlot2 = true);

// The stored name as UTF-16 text: up to its first zero unit, only its last path component; empty
// when nothing usable is left (no folder in a file decides where its contents are written).
std::u16string SafeStoredName(const std::vector<uint8_t>& name);

}  // namespace tarvos::ciphercore
