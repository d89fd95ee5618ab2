// Read-only probes of encrypted files: recognition, password and key checks, hints.

#include <cstring>

#include "byte_store.h"
#include "ciphercore/status.h"
#include "crypto.h"
#include "error.h"
#include "file_common.h"
#include "file_operations.h"
#include "pe_resource.h"
#include "platform/win_error.h"
#include "record.h"

namespace tarvos::ciphercore {
namespace {

namespace fs = std::filesystem;
using platform::File;

// Key checks report a missing marker with their own status and every other lookup failure as a
// read error; the same status is passed as noMarkerAtPayload, so a payload resource without a
// marker fails the same way.
constexpr MarkerCodes kKeyCheckMarkerCodes{ZUZA_E_READ, ZUZA_E_READ, ZUZA_E_CHECK_NO_MARKER,
                                           ZUZA_E_READ};
// Every lookup failure maps to ZUZA_E_READ; IsEncryptedFile reuses these codes but turns any
// failure into false.
constexpr MarkerCodes kHintMarkerCodes{ZUZA_E_READ, ZUZA_E_READ, ZUZA_E_READ, ZUZA_E_READ};

// Opens read-only while letting other readers share the file; only a SystemError becomes nullopt,
// and each caller maps that to its own status or to false.
std::optional<File> OpenShared(const fs::path& path) {
    try {
        return File::Open(path, platform::Access::kRead, platform::kShareRead);
    } catch (const platform::SystemError&) {
        return std::nullopt;
    }
}

// Where the record is, for a probe: the payload resource when asked for and present, else the
// marker lookup. Returns nullopt when the resource was asked for and is absent.
struct ProbeStart {
    uint64_t start;
    uint8_t kind;
};

// Without fromResource, LocateRecord supplies the start and kind, failing through codes. With it,
// the record starts at the resource data's file offset, and the kind is the marker's low byte, so
// a marker ending in 0x03 gives kind 3.
std::optional<ProbeStart> FindForProbe(ByteStore& store, bool fromResource,
                                       const MarkerCodes& codes, uint32_t noMarkerAtPayload) {
    if (!fromResource) {
        const RecordLocation location = LocateRecord(store, codes);
        return ProbeStart{location.start, location.kind};
    }
    const auto payload = LocatePayload(store);
    if (!payload) return std::nullopt;
    RecordCursor cursor(store, payload->offset);
    uint32_t marker = 0;
    if (!cursor.ReadU32(marker)) Fail(ZUZA_E_READ);
    if (!IsMarker(marker)) Fail(noMarkerAtPayload);
    return ProbeStart{payload->offset, uint8_t(marker & 0xFF)};
}

// A CipherError from unwrapping goes through Fail as ZUZA_E_CHECK_UNWRAP, so the entry points
// report it as that status.
SecretBytes UnwrapForCheck(std::span<const uint8_t> slot, const uint8_t* key) {
    try {
        return UnwrapKey(slot, key);
    } catch (const CipherError&) {
        Fail(ZUZA_E_CHECK_UNWRAP);
    }
}

// A slot opens when the SHA-1 of its unwrapped contents equals the stored key check; a digest
// failure goes through Fail as ZUZA_E_CHECK_DIGEST.
bool SlotOpens(std::span<const uint8_t> slot, const uint8_t* key, const Sha1Digest& keyCheck) {
    const SecretBytes candidate = UnwrapForCheck(slot, key);
    return SameBytes(Sha1(candidate.span(), ZUZA_E_CHECK_DIGEST), keyCheck);
}

enum class KeyCheckKind { kPassword, kSecondSlotKey };

// The walk both key checks share. Returns nullopt when the payload resource was asked for and
// the file has none.
std::optional<uint32_t> CheckKey(const fs::path& path, KeyCheckKind what, const char16_t* password,
                                 const uint8_t* key, int32_t* matched, bool fromResource) {
    // Unlike locking, a failed Apply is not reported here; the check carries on with the file as
    // it is.
    const auto attributes = platform::GetFileAttributes(path);
    if (!attributes) return ZUZA_E_READ;
    NormalAttributesScope keepAttributes(path, *attributes);
    keepAttributes.Apply();

    auto file = OpenShared(path);
    if (!file) return ZUZA_E_READ;
    FileByteStore store(*file);
    const auto found =
        FindForProbe(store, fromResource, kKeyCheckMarkerCodes, ZUZA_E_CHECK_NO_MARKER);
    if (!found) return std::nullopt;
    if (!KindIsReadable(found->kind)) return ZUZA_E_KIND;

    RecordHeader header = ReadHeader(store, found->start, found->kind, kKeyCheckHeaderCodes, false);
    // Slot 2 is the last keyLength bytes of the header, so with start 0, Length() 200 and
    // keyLength 32 it is read from offset 168.
    RecordCursor slot2Cursor(store, found->start + header.Length() - header.keyLength);
    // Sizing slot2 first makes the Read below fill exactly keyLength bytes.
    header.slot2.resize(header.keyLength);

    // A password is tried against slot 1 first, and slot 2 is read from disk only when slot 1 does
    // not open.
    if (what == KeyCheckKind::kPassword) {
        SecretBytes passwordKey;
        try {
            passwordKey = TranscodeWidePassword(WideString(password), header.keyLength);
        } catch (const CipherError&) {
            // A password that cannot be transcoded to a key of keyLength bytes is reported as
            // ZUZA_E_OPEN rather than as a mismatch.
            return ZUZA_E_OPEN;
        }
        if (SlotOpens(header.slot1, passwordKey.data(), header.keyCheck)) {
            *matched = 1;
            return ZUZA_OK;
        }
        if (!slot2Cursor.Read(header.slot2)) return ZUZA_E_READ;
        *matched = SlotOpens(header.slot2, passwordKey.data(), header.keyCheck) ? 1 : 0;
        return ZUZA_OK;
    }
    // A second-slot key is tried against slot 2 alone.
    if (!slot2Cursor.Read(header.slot2)) return ZUZA_E_READ;
    *matched = SlotOpens(header.slot2, key, header.keyCheck) ? 1 : 0;
    return ZUZA_OK;
}

uint32_t CheckKeyEntry(const char16_t* path, KeyCheckKind what, const char16_t* password,
                       const uint8_t* key, int32_t* matched, bool fromResource) noexcept {
    try {
        // Clearing matched first means every early failure leaves it at 0.
        if (matched != nullptr) *matched = 0;
        const bool secretMissing =
            what == KeyCheckKind::kPassword ? password == nullptr : key == nullptr;
        const auto host = HostPathOf(path);
        if (secretMissing || matched == nullptr || !host || !platform::FileExists(*host)) {
            return ZUZA_E_READ;
        }
        // nullopt means the payload resource was asked for and is absent, so the check runs again
        // with the plain marker lookup. That call cannot return nullopt, so value_or is only a
        // fallback.
        if (auto status = CheckKey(*host, what, password, key, matched, fromResource)) {
            return *status;
        }
        return CheckKey(*host, what, password, key, matched, false).value_or(ZUZA_E_READ);
    } catch (const CipherError& e) {
        // Statuses raised through Fail arrive here as CipherError and are returned as they stand.
        return e.status();
    } catch (...) {
        return ZUZA_E_READ;
    }
}

std::optional<uint32_t> ReadHintFrom(const fs::path& path, char16_t* hintBuffer,
                                     bool fromResource) {
    auto file = OpenShared(path);
    if (!file) return ZUZA_E_READ;
    FileByteStore store(*file);
    const auto found = FindForProbe(store, fromResource, kHintMarkerCodes, ZUZA_E_READ);
    if (!found) return std::nullopt;
    // These two kinds carry no hint; success leaves the buffer untouched.
    if (found->kind == kKindFile || found->kind == kKindPayload) return ZUZA_OK;
    if (!KindHasHint(found->kind)) return ZUZA_E_KIND;
    // The hint length is the u32 right after the 4-byte marker and counts bytes, not characters.
    RecordCursor cursor(store, found->start + 4);
    uint32_t length = 0;
    if (!cursor.ReadU32(length) || length > kMaxHintBytes) return ZUZA_E_READ;
    std::vector<uint8_t> hint(length);
    if (!cursor.Read(hint)) return ZUZA_E_READ;
    // The copy is raw bytes with no terminator added, so the buffer must hold up to kMaxHintBytes
    // bytes. An empty hint copies nothing.
    if (length > 0) std::memcpy(hintBuffer, hint.data(), length);
    return ZUZA_OK;
}

}  // namespace

bool IsEncryptedFile(const char16_t* path) noexcept {
    try {
        const auto host = HostPathOf(path);
        if (!host) return false;
        auto file = OpenShared(*host);
        if (!file) return false;
        FileByteStore store(*file);
        const RecordLocation location = LocateRecord(store, kHintMarkerCodes);
        // Any failure inside LocateRecord lands in the catch and gives false.
        return location.kind >= 1 && location.kind <= 5;
    } catch (...) {
        return false;
    }
}

bool IsResourceSelfDecrypting(const char16_t* path, uint8_t* isSelfDecrypting) noexcept {
    try {
        const auto host = HostPathOf(path);
        if (!host || !platform::FileExists(*host)) return false;
        auto file = OpenShared(*host);
        if (!file) return false;
        FileByteStore store(*file);
        const auto payload = LocatePayload(store);
        // Without a payload resource the flag is 0 and the plain probe decides. The file is closed
        // before IsEncryptedFile opens the path again, so a plain encrypted file returns true with
        // the flag at 0.
        if (!payload) {
            if (isSelfDecrypting != nullptr) *isSelfDecrypting = 0;
            file->Close();
            return IsEncryptedFile(path);
        }
        RecordCursor cursor(store, payload->offset);
        uint32_t marker = 0;
        if (!cursor.ReadU32(marker) || !IsMarker(marker)) return false;
        // The flag is set to 1 only when the resource data starts with a marker of a payload kind.
        if (!KindIsPayload(uint8_t(marker & 0xFF))) return false;
        if (isSelfDecrypting != nullptr) *isSelfDecrypting = 1;
        return true;
    } catch (...) {
        return false;
    }
}

bool IsAppendedSelfDecrypting(const char16_t* path) noexcept {
    try {
        const auto host = HostPathOf(path);
        if (!host) return false;
        auto file = OpenShared(*host);
        if (!file) return false;
        FileByteStore store(*file);
        RecordCursor atStart(store, 0);
        uint32_t marker = 0;
        // A file that starts with a marker is a plain record, not a stub with a record after it.
        if (!atStart.ReadU32(marker) || IsMarker(marker)) return false;
        const uint64_t size = store.Size();
        uint32_t trailer = 0;
        RecordCursor atEnd(store, size - 4);
        // The trailer is the record's length counted back from the end: a size of 1000 with a
        // trailer of 200 looks for the marker at offset 800. A trailer larger than the file is
        // rejected.
        if (!atEnd.ReadU32(trailer) || trailer > size) return false;
        RecordCursor atRecord(store, size - trailer);
        return atRecord.ReadU32(marker) && IsMarker(marker);
    } catch (...) {
        return false;
    }
}

uint32_t CheckPassword(const char16_t* path, const char16_t* password, int32_t* matched,
                       bool fromResource) noexcept {
    return CheckKeyEntry(path, KeyCheckKind::kPassword, password, nullptr, matched, fromResource);
}

uint32_t CheckSecondSlotKey(const char16_t* path, const uint8_t* key, int32_t* matched,
                            bool fromResource) noexcept {
    return CheckKeyEntry(path, KeyCheckKind::kSecondSlotKey, nullptr, key, matched, fromResource);
}

uint32_t ReadHint(const char16_t* path, char16_t* hintBuffer, bool fromResource) noexcept {
    try {
        const auto host = HostPathOf(path);
        if (!host || hintBuffer == nullptr || !platform::FileExists(*host)) return ZUZA_E_READ;
        // Same fallback as the key checks: an absent payload resource retries with the plain
        // marker lookup.
        if (auto status = ReadHintFrom(*host, hintBuffer, fromResource)) return *status;
        return ReadHintFrom(*host, hintBuffer, false).value_or(ZUZA_E_READ);
    } catch (const CipherError& e) {
        return e.status();
    } catch (...) {
        return ZUZA_E_READ;
    }
}

}  // namespace tarvos::ciphercore
