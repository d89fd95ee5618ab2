/*
 * Builds, reads, opens and re-keys the 4096-byte Coffer header on top of OpenSSL and the layout
 * offsets and key helpers included here. CreateHeader and RekeyHeader both go through BuildHeader,
 * which fills the fields, derives the header keys from the auth key and a fresh salt, wraps the
 * data key, and writes the checksum last. On the read side, ReadHeaderInfo validates shape and
 * checksum without any key. OpenHeader adds the key check and the GCM unwrap, and VerifyAuthKey
 * and RekeyHeader build on OpenHeader. Every failure is thrown as HeaderError carrying the fault.
 */
#include "vdisk_header/coffer_header.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

#include "header_keys.h"
#include "header_layout.h"

namespace tarvos::vdisk {
namespace {

using namespace layout;

using LabelBytes = std::array<uint8_t, kLabelUnits * 2>;

void RandomBytes(std::span<uint8_t> out) {
    if (RAND_bytes(out.data(), int(out.size())) != 1) {
        throw std::runtime_error("no random bytes for a Coffer header");
    }
}

// Hashes the first kChecksum bytes, whatever the span's length, so the caller must pass at least
// that many; ReadHeaderInfo checks the size first.
std::array<uint8_t, kChecksumSize> Checksum(std::span<const uint8_t> header) {
    std::array<uint8_t, kChecksumSize> digest{};
    SHA256(header.data(), kChecksum, digest.data());
    return digest;
}

// Rejecting 128 units or more keeps at least one zero unit in the 128-unit field, which
// ReadHeaderInfo needs as a terminator. Each unit is stored low byte first: u"AB" becomes 41 00 42
// 00 followed by zeros.
LabelBytes EncodeLabel(std::u16string_view label) {
    if (label.size() >= kLabelUnits) {
        throw std::invalid_argument("a Coffer label holds at most 127 units");
    }
    LabelBytes bytes{};
    for (size_t i = 0; i < label.size(); ++i) {
        bytes[2 * i] = uint8_t(label[i]);
        bytes[2 * i + 1] = uint8_t(label[i] >> 8);
    }
    return bytes;
}

HeaderBytes BuildHeader(uint64_t imageSize, const LabelBytes& label, uint32_t iterations,
                        AuthKey authKey, const DataKey& dataKey) {
    // Zero-initialising gives the zero word at 36, the zero reserved area and the label padding
    // that ReadHeaderInfo insists on.
    HeaderBytes header{};
    const std::span<uint8_t> out(header);
    Store64(out, kImageSize, imageSize);
    std::memcpy(&header[kMagic], kMagicText, sizeof kMagicText);
    Store32(out, kVersion, kCofferHeaderVersion);
    Store32(out, kHeaderSize, uint32_t(kCofferHeaderSize));
    Store32(out, kDataCipher, kCipherAes256Xts);
    Store32(out, kKeyDerivation, kDerivationPbkdf2Hkdf);
    Store32(out, kIterations, iterations);
    // The salt must be in place before DeriveHeaderKeys reads it back from the header.
    RandomBytes(out.subspan(kSalt, kSaltSize));
    std::copy(label.begin(), label.end(), header.begin() + kLabel);

    HeaderKeys keys;
    DeriveHeaderKeys(authKey, out.subspan(kSalt, kSaltSize), iterations, keys);
    // The key check and the label lie inside the authenticated span, so both are written before
    // WrapDataKey computes the tag.
    std::copy(keys.keyCheck.begin(), keys.keyCheck.end(), header.begin() + kKeyCheck);
    RandomBytes(out.subspan(kNonce, kNonceSize));
    WrapDataKey(keys, out.first(kAuthenticatedSize), out.subspan(kNonce, kNonceSize), dataKey,
                out.subspan<kWrappedKey, kDataKeySize>(), out.subspan(kTag, kTagSize));

    // The checksum covers the wrapped key and the tag, so it is computed only after everything
    // else is written.
    const auto checksum = Checksum(header);
    std::copy(checksum.begin(), checksum.end(), header.begin() + kChecksum);
    return header;
}

bool AllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

[[noreturn]] void Damaged(const char* what) {
    throw HeaderError(HeaderFault::kDamaged, what);
}

}  // namespace

// OPENSSL_cleanse wipes the key in a way the compiler cannot drop as a dead store. Each copy is
// wiped when it is destroyed.
DataKey::~DataKey() {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

NewHeader CreateHeader(uint64_t imageSize, AuthKey authKey, std::u16string_view label) {
    // The label is encoded first, so a label that is too long throws before any random key is
    // drawn.
    const LabelBytes labelBytes = EncodeLabel(label);
    NewHeader created;
    RandomBytes(std::span(created.dataKey.data(), kDataKeySize));
    created.bytes =
        BuildHeader(imageSize, labelBytes, kDefaultIterations, authKey, created.dataKey);
    return created;
}

HeaderInfo ReadHeaderInfo(std::span<const uint8_t> bytes) {
    if (bytes.size() != kCofferHeaderSize) Damaged("a Coffer header is 4096 bytes");
    if (std::memcmp(&bytes[kMagic], kMagicText, sizeof kMagicText) != 0) {
        Damaged("not a Coffer header");
    }
    HeaderInfo info;
    info.version = Load32(bytes, kVersion);
    // The size, magic and version are checked before the checksum. A newer version is therefore
    // reported as kUnsupported even if its layout or checksum differs from this one.
    if (info.version == 0) Damaged("Coffer header without a version");
    if (info.version > kCofferHeaderVersion) {
        throw HeaderError(HeaderFault::kUnsupported, "newer Coffer header version");
    }
    const auto checksum = Checksum(bytes);
    // CRYPTO_memcmp compares in constant time.
    if (CRYPTO_memcmp(checksum.data(), &bytes[kChecksum], kChecksumSize) != 0) {
        Damaged("Coffer header checksum mismatch");
    }
    if (Load32(bytes, kDataCipher) != kCipherAes256Xts ||
        Load32(bytes, kKeyDerivation) != kDerivationPbkdf2Hkdf) {
        throw HeaderError(HeaderFault::kUnsupported, "unknown Coffer cipher or key derivation");
    }
    info.iterations = Load32(bytes, kIterations);
    // This checks the stored header size, that iterations lie within
    // kMinIterations..kMaxIterations, that the four bytes after the iterations are zero, and that
    // every byte from kReserved up to the checksum is zero.
    if (Load32(bytes, kHeaderSize) != kCofferHeaderSize || info.iterations < kMinIterations ||
        info.iterations > kMaxIterations || Load32(bytes, kIterations + 4) != 0 ||
        !AllZero(bytes.subspan(kReserved, kChecksum - kReserved))) {
        Damaged("Coffer header fields out of range");
    }
    // Reading stops at the first zero unit. A label of 127 units ends with its zero at unit 127,
    // which breaks the loop before the check; a non-zero unit 127 means the field has no
    // terminator.
    for (size_t unit = 0; unit < kLabelUnits; ++unit) {
        const auto value = char16_t(bytes[kLabel + 2 * unit] | bytes[kLabel + 2 * unit + 1] << 8);
        if (value == 0) break;
        if (unit == kLabelUnits - 1) Damaged("Coffer label without a terminator");
        info.label.push_back(value);
    }
    info.imageSize = Load64(bytes, kImageSize);
    return info;
}

DataKey OpenHeader(std::span<const uint8_t> bytes, AuthKey authKey) {
    const HeaderInfo info = ReadHeaderInfo(bytes);
    HeaderKeys keys;
    DeriveHeaderKeys(authKey, bytes.subspan(kSalt, kSaltSize), info.iterations, keys);
    // The key check is compared before unwrapping, so that a wrong auth key is reported as
    // kWrongAuthKey and not as damage.
    if (CRYPTO_memcmp(keys.keyCheck.data(), &bytes[kKeyCheck], kKeyCheckSize) != 0) {
        throw HeaderError(HeaderFault::kWrongAuthKey, "the auth key does not open this Coffer");
    }
    DataKey dataKey;
    // The key check matched, so a failing tag means the authenticated fields were changed.
    if (!UnwrapDataKey(keys, bytes.first(kAuthenticatedSize), bytes.subspan(kNonce, kNonceSize),
                       bytes.subspan<kWrappedKey, kDataKeySize>(), bytes.subspan(kTag, kTagSize),
                       dataKey)) {
        Damaged("Coffer header authentication failed");
    }
    return dataKey;
}

bool VerifyAuthKey(std::span<const uint8_t> bytes, AuthKey authKey) {
    try {
        // The returned data key is a temporary, so it is wiped as soon as this statement ends.
        OpenHeader(bytes, authKey);
        return true;
    } catch (const HeaderError& e) {
        // Only a wrong auth key becomes false. A damaged or unsupported header still throws.
        if (e.fault() == HeaderFault::kWrongAuthKey) return false;
        throw;
    }
}

HeaderBytes RekeyHeader(std::span<const uint8_t> bytes, AuthKey oldAuthKey, AuthKey newAuthKey) {
    const DataKey dataKey = OpenHeader(bytes, oldAuthKey);
    LabelBytes label{};
    // The raw label bytes, padding included, are copied rather than re-encoded.
    std::copy_n(bytes.begin() + kLabel, label.size(), label.begin());
    // Re-keying never lowers the iteration count. A stored count below kDefaultIterations is
    // raised to it, and a higher count is kept. BuildHeader then draws a new salt and nonce.
    const uint32_t iterations = std::max(Load32(bytes, kIterations), kDefaultIterations);
    return BuildHeader(Load64(bytes, kImageSize), label, iterations, newAuthKey, dataKey);
}

}  // namespace tarvos::vdisk
