#pragma once
// The bank's cipher: AES-256-GCM under a key derived from KeyInit with HKDF-SHA-256 over the 16
// bytes its hexadecimal digits encode. A sealed text is nonce (12 random bytes), ciphertext, tag
// (16 bytes).

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tarvos::fpvendor::cipher {

inline constexpr size_t kNonceLength = 12;
inline constexpr size_t kTagLength = 16;
inline constexpr size_t kOverhead = kNonceLength + kTagLength;

// A derived key, wiped when it goes.
class BankKey {
public:
    BankKey() = default;
    BankKey(const BankKey&) = default;
    BankKey& operator=(const BankKey&) = default;
    ~BankKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

    std::array<uint8_t, 32>& bytes() { return bytes_; }
    const std::array<uint8_t, 32>& bytes() const { return bytes_; }

private:
    std::array<uint8_t, 32> bytes_{};
};

// The key for a KeyInit text; nullopt when the text is not 32 hexadecimal digits.
std::optional<BankKey> DeriveKey(std::string_view keyInit);

// Throws std::runtime_error when OpenSSL fails.
std::vector<uint8_t> Seal(const BankKey& key, std::span<const uint8_t> plain);
// nullopt when the text is too short or does not authenticate under the key.
std::optional<std::vector<uint8_t>> Open(const BankKey& key, std::span<const uint8_t> sealed);

}  // namespace tarvos::fpvendor::cipher
