// Locking an encrypted file: its first key slot is overwritten so that only the second still
// opens it.

#include <algorithm>
#include <array>

#include "byte_store.h"
#include "ciphercore/status.h"
#include "crypto.h"
#include "error.h"
#include "file_common.h"
#include "file_operations.h"
#include "platform/win_error.h"
#include "record.h"

namespace tarvos::ciphercore {
namespace {

using platform::File;

constexpr size_t kLockLength = 16;
constexpr uint8_t kLockByte = 0x01;

// The offset of slot 1 of the record at the start of the file, walking the fields before it.
// kind 3 is taken to carry an attributes field, as the lock check has always read it.
uint64_t SlotOneOffset(ByteStore& store, uint8_t kind, const HeaderCodes& codes) {
    RecordCursor cursor(store, 4);
    uint32_t length = 0;
    if (KindHasHint(kind)) {
        if (!cursor.ReadU32(length) || !cursor.Skip(length)) Fail(codes.hint);
    }
    if (!cursor.ReadU32(length)) Fail(codes.nameLength);
    if (!cursor.Skip(length)) Fail(codes.name);
    if (KindHasAttributes(kind) || kind == kKindUnused) {
        if (!cursor.Skip(4)) Fail(codes.attributes);
    }
    uint32_t keyLength = 0;
    if (!cursor.ReadU32(keyLength)) Fail(codes.keyLength);
    if (!IsValidKeyLength(keyLength)) Fail(codes.badKeyLength);
    return cursor.position() + kSha1Size;
}

uint32_t LockOrThrow(const char16_t* path) {
    const auto host = HostPathOf(path);
    const auto attributes = host ? platform::GetFileAttributes(*host) : std::nullopt;
    if (!attributes) return ZUZA_E_OPEN;
    NormalAttributesScope keepAttributes(*host, *attributes);
    if (!keepAttributes.Apply()) return ZUZA_E_ATTRIBUTES;

    File file;
    try {
        file = File::Open(*host, platform::Access::kReadWrite, platform::kShareAll);
    } catch (const platform::SystemError&) {
        return ZUZA_E_OPEN;
    }
    FileByteStore store(file);
    RecordCursor atStart(store, 0);
    uint32_t marker = 0;
    if (!atStart.ReadU32(marker)) return ZUZA_E_READ;
    if (!IsMarker(marker)) return ZUZA_E_NO_MARKER;
    const auto kind = uint8_t(marker & 0xFF);
    if (!KindIsReadable(kind)) return ZUZA_E_KIND;

    // The key check is skipped, never read, so it has no status of its own.
    const HeaderCodes codes{
        .hint = ZUZA_E_READ,
        .nameLength = ZUZA_E_NAME_LENGTH,
        .name = ZUZA_E_NAME,
        .attributes = ZUZA_E_READ,
        .keyLength = ZUZA_E_KEY_LENGTH_FIELD,
        .keyCheck = ZUZA_OK,
        .badKeyLength = ZUZA_E_KEY_LENGTH,
        .slot = ZUZA_E_READ,
    };
    const uint64_t slot = SlotOneOffset(store, kind, codes);
    // Never write past the end: a truncated record is not extended by a lock.
    if (slot + kLockLength > store.Size()) return ZUZA_E_READ;
    std::array<std::byte, kLockLength> pattern;
    pattern.fill(std::byte{kLockByte});
    if (!store.WriteAt(slot, pattern)) return ZUZA_E_WRITE;
    file.Close();
    if (!platform::SetFileAttributes(*host, *attributes)) {
        keepAttributes.KeepNormal();
        return ZUZA_E_ATTRIBUTES;
    }
    keepAttributes.KeepNormal();
    return ZUZA_OK;
}

}  // namespace

uint32_t LockFile(const char16_t* path) noexcept {
    return StatusOf([&] { return LockOrThrow(path); }, ZUZA_E_WRITE);
}

bool IsLockedFile(const char16_t* path) noexcept {
    try {
        const auto host = HostPathOf(path);
        if (!host) return false;
        File file = File::Open(*host, platform::Access::kRead, platform::kShareRead);
        FileByteStore store(file);
        RecordCursor atStart(store, 0);
        uint32_t marker = 0;
        if (!atStart.ReadU32(marker) || !IsMarker(marker)) return false;
        const auto kind = uint8_t(marker & 0xFF);
        if (kind < kKindPayload || kind > kKindPayloadWithHint) return false;
        // Any failure only means "not locked": the codes are never reported.
        const uint64_t slot = SlotOneOffset(store, kind, HeaderCodes{});
        std::array<std::byte, kLockLength> bytes{};
        if (!store.ReadAt(slot, bytes)) return false;
        return std::all_of(bytes.begin(), bytes.end(),
                           [](std::byte b) { return b == std::byte{kLockByte}; });
    } catch (...) {
        return false;
    }
}

}  // namespace tarvos::ciphercore
