#pragma once
// The header at the start of a Coffer image: the image's size and label, and the volume's data key
// wrapped under a key-encryption key derived from the drive's 16-byte auth key.
//
// Layout (4096 bytes, little-endian):
//     0    8   image size in bytes
//     8    8   magic "TVCOFFER"
//     16   4   format version (1)
//     20   4   header size (4096)
//     24   4   data cipher (1: AES-256-XTS, 64-byte data key)
//     28   4   key derivation (1: PBKDF2-HMAC-SHA-256 over the salt, then HKDF-SHA-256)
//     32   4   PBKDF2 iterations
//     36   4   zero
//     40   16  salt
//     56   256 label: UTF-16LE, 128 units, zero-padded (at most 127 used)
//     312  32  key check (derived from the auth key, never the key itself)
//     344  12  AES-256-GCM nonce
//     356  64  wrapped data key
//     420  16  GCM tag; bytes 0..343 are its associated data
//     436      zero up to the checksum
//     4064 32  SHA-256 of bytes 0..4063
//
// The image's data follows the header; the header never changes it. Re-keying keeps the data key
// and gives the header a new salt, nonce, key check and wrapped key.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvos::vdisk {

inline constexpr size_t kCofferHeaderSize = 4096;
inline constexpr size_t kAuthKeySize = 16;
inline constexpr size_t kDataKeySize = 64;
inline constexpr size_t kLabelUnits = 128;
inline constexpr uint32_t kCofferHeaderVersion = 1;

using HeaderBytes = std::array<uint8_t, kCofferHeaderSize>;
using AuthKey = std::span<const uint8_t, kAuthKeySize>;

// The volume's AES-256-XTS key; wiped when it goes away.
class DataKey {
public:
    DataKey() = default;
    DataKey(const DataKey& other) = default;
    DataKey& operator=(const DataKey& other) = default;
    ~DataKey();

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    std::span<const uint8_t, kDataKeySize> span() const { return bytes_; }

private:
    std::array<uint8_t, kDataKeySize> bytes_{};
};

enum class HeaderFault {
    kDamaged,       // not a Coffer header, or its bytes were changed
    kUnsupported,   // a newer version, cipher or key derivation than this code knows
    kWrongAuthKey,  // the auth key is not the one the header was made for
};

class HeaderError : public std::runtime_error {
public:
    HeaderError(HeaderFault fault, const char* what) : std::runtime_error(what), fault_(fault) {}
    HeaderFault fault() const noexcept { return fault_; }

private:
    HeaderFault fault_;
};

// What a header tells without its auth key.
struct HeaderInfo {
    uint64_t imageSize = 0;
    uint32_t version = 0;
    uint32_t iterations = 0;
    std::u16string label;
};

struct NewHeader {
    HeaderBytes bytes{};
    DataKey dataKey;
};

// A header for a new image with a fresh random data key. Throws std::invalid_argument for a label
// longer than 127 units, std::runtime_error when the system has no random bytes.
NewHeader CreateHeader(uint64_t imageSize, AuthKey authKey, std::u16string_view label);

// Checks the header's shape and checksum. Throws HeaderError (kDamaged, kUnsupported).
HeaderInfo ReadHeaderInfo(std::span<const uint8_t> bytes);

// The data key. Throws HeaderError (kDamaged, kUnsupported, kWrongAuthKey).
DataKey OpenHeader(std::span<const uint8_t> bytes, AuthKey authKey);

// Whether the auth key opens the header. Throws HeaderError for a damaged or unsupported header.
bool VerifyAuthKey(std::span<const uint8_t> bytes, AuthKey authKey);

// The same header under a new auth key: same data key, size and label; new salt, nonce and key
// check. Throws like OpenHeader when the old auth key does not open it.
HeaderBytes RekeyHeader(std::span<const uint8_t> bytes, AuthKey oldAuthKey, AuthKey newAuthKey);

}  // namespace tarvos::vdisk
