/*
 * Holds key material in a vector and overwrites it with OPENSSL_cleanse before its storage goes
 * away: in the destructor, and before either assignment replaces the contents.
 */
#pragma once
// Key material: a byte buffer that is wiped when it goes away.

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvos::ciphercore {

class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(size_t size) : bytes_(size) {}
    SecureBytes(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
    SecureBytes(const SecureBytes&) = default;
    SecureBytes& operator=(const SecureBytes& other) {
        if (this != &other) {
            // The old key bytes are wiped before the vector takes the other's contents, so they do
            // not linger in the buffer that assignment may reuse or free.
            Wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    // A new object has nothing of its own to wipe, so the buffer is simply taken over.
    SecureBytes(SecureBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecureBytes& operator=(SecureBytes&& other) noexcept {
        if (this != &other) {
            Wipe();
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecureBytes() { Wipe(); }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    void resize(size_t size) { bytes_.resize(size); }
    std::span<const uint8_t> span() const { return bytes_; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    const uint8_t& operator[](size_t i) const { return bytes_[i]; }

private:
    void Wipe() {
        // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be
        // optimised away.
        if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace tarvos::ciphercore
