/*
 * Reads a payload record in place with a bounds-checked cursor: marker, optional hint, stored
 * name, key length, key check, two wrapped key slots, data and data digest. The chosen slot is
 * unwrapped with the caller's key and checked against the stored SHA-1. The data is then decrypted
 * in 1024-byte chunks into a staged output, hashed as it goes, and published. Seams report
 * failures by throwing `PayloadFailure`; `ParsePayload` turns that into a result code.
 */
#include "payload_engine.h"

#include <algorithm>
#include <optional>

#include "decrypt_result.h"

namespace tarvos::sealstub {
namespace {

// The stub holds hint and name in buffers of 520 UTF-16 units, one kept for the terminator.
constexpr uint32_t kMaxTextBytes = 1038;
constexpr size_t kChunkSize = 1024;
constexpr size_t kSha1Size = 20;
constexpr size_t kBlockSize = 16;
// Marker, name length, key length, key check, data digest and length trailer.
constexpr uint64_t kFixedBytes = 56;
// The marker's upper 24 bits must equal this base; its low byte holds the record kind.
constexpr uint32_t kMarkerBase = 0xF8EBD600;
constexpr uint32_t kMarkerMask = 0xFFFFFF00;
constexpr uint8_t kKindPayload = 0x01;
constexpr uint8_t kKindPayloadWithHint = 0x05;

// Little-endian, matching the byte order of every length field in the record.
uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsValidKeyLength(uint32_t length) {
    return length == 16 || length == 24 || length == 32;
}

// Compares without leaking where the first difference is.
bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // The sizes are not secret, so a size mismatch may return early.
    if (a.size() != b.size()) return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference = uint8_t(difference | (a[i] ^ b[i]));
    return difference == 0;
}

// Moves only forward. A `Take` that would run past the end fails and leaves the position where it
// was.
class PayloadCursor {
public:
    explicit PayloadCursor(std::span<const uint8_t> payload) : payload_(payload) {}

    std::optional<uint32_t> U32() {
        const auto bytes = Take(4);
        if (!bytes) return std::nullopt;
        return LoadU32(bytes->data());
    }
    std::optional<std::span<const uint8_t>> Take(uint64_t count) {
        // `count` is 64-bit and compared to the remainder before any cast, so an oversized length
        // from the file cannot wrap.
        if (count > payload_.size() - position_) return std::nullopt;
        const auto bytes = payload_.subspan(position_, size_t(count));
        position_ += size_t(count);
        return bytes;
    }

private:
    std::span<const uint8_t> payload_;
    size_t position_ = 0;
};

// Decodes UTF-16LE up to the first zero unit, dropping a trailing odd byte. For example, 41 00 42
// 00 00 00 43 00 gives "AB".
std::u16string TextOf(std::span<const uint8_t> bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = char16_t(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

Sha1Value Sha1Of(PayloadCrypto& crypto, std::span<const uint8_t> data) {
    const auto sha1 = crypto.NewSha1();
    sha1->Update(data);
    return sha1->Final();
}

// Decrypts the data part into a staged output; the output appears under its name only when all of
// it was written. A digest mismatch still publishes it (the caller may want what was recovered).
uint32_t WriteOutput(const std::u16string& path, std::span<const uint8_t> fileKey,
                     std::span<const uint8_t> data, std::span<const uint8_t> expectedDigest,
                     PayloadCrypto& crypto, PayloadFiles& files) {
    const auto output = files.Create(path);
    const auto decryptor = crypto.NewDecryptor(fileKey);
    const auto digest = crypto.NewSha1();
    // Room for one chunk rounded up to a 16-byte block, as the decryptor requires.
    platform::SecretBytes plain(kChunkSize + kBlockSize);
    // Every chunk but the last is 1024 bytes, a multiple of 16, meeting the decryptor's
    // whole-block rule.
    for (size_t at = 0; at < data.size(); at += kChunkSize) {
        const auto chunk = data.subspan(at, std::min(kChunkSize, data.size() - at));
        decryptor->Decrypt(chunk, plain.data());
        // Only `chunk.size()` bytes are kept, so block rounding never reaches the digest or the
        // output.
        const std::span<const uint8_t> produced(plain.data(), chunk.size());
        digest->Update(produced);
        output->Write(produced);
    }
    const Sha1Value plainDigest = digest->Final();
    output->Publish();
    return SameBytes(plainDigest, expectedDigest) ? kResultOk : kResultDamaged;
}

ParseOutcome Parse(std::span<const uint8_t> payload, const ParseInput& input, PayloadCrypto& crypto,
                   PayloadFiles& files) {
    ParseOutcome outcome;
    // Sets the result but returns the outcome with any hint or output path already filled in.
    auto fail = [&outcome](uint32_t result) {
        outcome.result = result;
        return outcome;
    };
    PayloadCursor cursor(payload);

    const auto marker = cursor.U32();
    if (!marker || (*marker & kMarkerMask) != kMarkerBase) return fail(kResultNoPayload);
    const auto kind = uint8_t(*marker & 0xFF);
    if (kind != kKindPayload && kind != kKindPayloadWithHint) return fail(kResultWrongKind);
    const bool hasHint = kind == kKindPayloadWithHint;

    uint64_t hintBytes = 0;
    if (hasHint) {
        const auto length = cursor.U32();
        if (!length || *length > kMaxTextBytes) return fail(kResultMalformed);
        const auto hint = cursor.Take(*length);
        if (!hint) return fail(kResultMalformed);
        outcome.hint = TextOf(*hint);
        // Counts the 4-byte length field plus the hint itself toward the record's overhead.
        hintBytes = 4 + *length;
    }
    // A hint-only request stops here with result 0, before the name or key are read.
    if (input.hintOnly) return outcome;

    const auto nameLength = cursor.U32();
    if (!nameLength || *nameLength > kMaxTextBytes) return fail(kResultMalformed);
    const auto name = cursor.Take(*nameLength);
    if (!name) return fail(kResultMalformed);
    // Only the name's last component: no file decides which folder its contents go to.
    const std::u16string fileName = SafeStoredName(*name);
    if (fileName.empty()) return fail(kResultMalformed);
    outcome.outputPath = input.outputFolder + fileName;

    const auto keyLength = cursor.U32();
    if (!keyLength) return fail(kResultMalformed);
    // A missing field is malformed; a length other than 16, 24 or 32 is reported as a wrong
    // password instead.
    if (!IsValidKeyLength(*keyLength)) return fail(kResultBadKeyLength);
    const auto keyCheck = cursor.Take(kSha1Size);
    const auto slot1 = cursor.Take(*keyLength);
    const auto slot2 = cursor.Take(*keyLength);
    if (!keyCheck || !slot1 || !slot2) return fail(kResultMalformed);
    // Everything that is not data. With no hint, a 10-byte name and K=16, this is 56+10+32=98, so
    // a 1098-byte payload leaves 1000 data bytes, then the 20-byte digest, then the 4-byte
    // trailer, which is left unread.
    const uint64_t overhead = kFixedBytes + hintBytes + *nameLength + 2ull * *keyLength;
    if (payload.size() < overhead) return fail(kResultMalformed);
    const auto data = cursor.Take(payload.size() - overhead);
    const auto dataDigest = cursor.Take(kSha1Size);
    if (!data || !dataDigest) return fail(kResultMalformed);

    // A caller key shorter than K cannot open the slot and counts as a wrong key.
    if (input.key.size() < *keyLength) return fail(kResultWrongKey);
    const platform::SecretBytes fileKey =
        crypto.UnwrapKey(input.useSlot2 ? *slot2 : *slot1, input.key.first(*keyLength));
    // The unwrapped key is correct only if its SHA-1 equals the stored key check.
    if (!SameBytes(Sha1Of(crypto, fileKey.span()), *keyCheck)) return fail(kResultWrongKey);

    // Refuses to write over anything at the output path before any output is created.
    if (files.Exists(outcome.outputPath)) return fail(kResultOutputExists);
    return fail(WriteOutput(outcome.outputPath, fileKey.span(), *data, *dataDigest, crypto, files));
}

}  // namespace

std::u16string SafeStoredName(std::span<const uint8_t> name) {
    std::u16string text = TextOf(name);
    // After the last separator, and after a drive ("C:name" names a folder too).
    for (size_t i = text.size(); i > 0; --i) {
        // Scanning from the end makes the last separator win. The drive check applies only to a
        // colon at index 1, so "C:\dir\a.txt" and "C:a.txt" both give "a.txt".
        if (text[i - 1] == u'\\' || text[i - 1] == u'/' || (i == 2 && text[1] == u':')) {
            text.erase(0, i);
            break;
        }
    }
    // "." and ".." would name a folder, so they are cleared and the caller treats the result as
    // malformed.
    if (text == u"." || text == u"..") text.clear();
    return text;
}

ParseOutcome ParsePayload(std::span<const uint8_t> payload, const ParseInput& input,
                          PayloadCrypto& crypto, PayloadFiles& files) {
    try {
        return Parse(payload, input, crypto, files);
    } catch (const PayloadFailure& failure) {
        return ParseOutcome{failure.result, {}, {}};
    } catch (const std::exception&) {
        // Any other standard exception is reported as a failure to create the output.
        return ParseOutcome{kResultCreateFailed, {}, {}};
    }
}

}  // namespace tarvos::sealstub
