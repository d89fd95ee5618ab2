/*
 * Turns the key map into the store layout and parses it back. EncodeStore writes the magic,
 * version, count and each entry in little-endian order, then appends the SHA-256 of all preceding
 * bytes. DecodeStore checks the size bounds, magic and checksum before trusting any field, then
 * walks the entries with bounds checks against the body size. Both the encoded output and the
 * decoded keys are held in SecretBytes.
 */
#include "store_format.h"

#include <openssl/sha.h>

#include <array>
#include <cstring>

#include "vault_error.h"

namespace tarvos::vault {
namespace {

constexpr char kMagic[8] = {'T', 'K', 'V', 'S', 'T', 'O', 'R', 'E'};
// The preamble is the magic (8), version (4) and count (4).
constexpr size_t kPreambleSize = 16;
constexpr size_t kEntryHeadSize = 8;
constexpr size_t kChecksumSize = SHA256_DIGEST_LENGTH;

// Little-endian, so 0x01020304 is appended as the bytes 04 03 02 01.
void Put32(SecretBytes& out, uint32_t value) {
    const std::array<uint8_t, 4> bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                       uint8_t(value >> 24)};
    out.Append(bytes);
}

uint32_t Get32(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

[[noreturn]] void Damaged() {
    Fail(RIZU_E_STORE_DAMAGED);
}

}  // namespace

SecretBytes EncodeStore(const StoreEntries& entries) {
    // Refusing too many entries or too long keys keeps every encoding within kMaxStoreSize, which
    // DecodeStore enforces on read.
    if (entries.size() > kMaxStoreEntries) Fail(RIZU_E_INVALID_ARGUMENT);
    SecretBytes out;
    out.Append(std::span(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic));
    Put32(out, kStoreVersion);
    Put32(out, uint32_t(entries.size()));
    for (const auto& [index, key] : entries) {
        if (key.size() > kMaxKeyLength) Fail(RIZU_E_INVALID_ARGUMENT);
        Put32(out, index);
        Put32(out, uint32_t(key.size()));
        out.Append(key.span());
    }
    std::array<uint8_t, kChecksumSize> checksum{};
    SHA256(out.data(), out.size(), checksum.data());
    out.Append(checksum);
    return out;
}

StoreEntries DecodeStore(std::span<const uint8_t> content) {
    // The smallest valid store has no entries: 16 + 32 = 48 bytes.
    if (content.size() < kPreambleSize + kChecksumSize || content.size() > kMaxStoreSize) {
        Damaged();
    }
    if (std::memcmp(content.data(), kMagic, sizeof kMagic) != 0) Damaged();
    const size_t bodySize = content.size() - kChecksumSize;
    std::array<uint8_t, kChecksumSize> checksum{};
    // The checksum is verified before the version and count are read, so a damaged byte anywhere
    // is reported as damage, not as a version error.
    SHA256(content.data(), bodySize, checksum.data());
    if (std::memcmp(checksum.data(), content.data() + bodySize, kChecksumSize) != 0) Damaged();
    const uint32_t version = Get32(content, 8);
    // A higher version is a newer format and gets its own status; any lower version, including 0,
    // counts as damage.
    if (version > kStoreVersion) Fail(RIZU_E_STORE_VERSION);
    if (version != kStoreVersion) Damaged();

    const size_t count = Get32(content, 12);
    if (count > kMaxStoreEntries) Damaged();
    StoreEntries entries;
    size_t offset = kPreambleSize;
    for (size_t i = 0; i < count; ++i) {
        // Written as a subtraction so that offset plus a size cannot overflow. Offset never
        // exceeds bodySize here, because each step checks before it advances.
        if (bodySize - offset < kEntryHeadSize) Damaged();
        const uint32_t index = Get32(content, offset);
        const size_t length = Get32(content, offset + 4);
        offset += kEntryHeadSize;
        if (length > kMaxKeyLength || bodySize - offset < length) Damaged();
        // A repeated index makes the store damaged, rather than letting one of the entries win
        // silently.
        if (!entries.try_emplace(index, content.subspan(offset, length)).second) Damaged();
        offset += length;
    }
    // Bytes left over after the last entry are damage too.
    if (offset != bodySize) Damaged();
    return entries;
}

}  // namespace tarvos::vault
