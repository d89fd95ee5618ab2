/*
 * Holds secret bytes in a vector that is cleansed with OPENSSL_cleanse before its storage is
 * dropped: when the object is destroyed, when it is copy- or move-assigned, and when Append must
 * move the contents into a larger buffer. Copies are plain vector copies, so each copy wipes its
 * own storage when it ends.
 */
#pragma once
// Key material and other secrets: a byte buffer that is wiped when it goes away or is replaced.

#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvos::vault {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t size) : bytes_(size) {}
    explicit SecretBytes(std::span<const uint8_t> data) : bytes_(data.begin(), data.end()) {}
    SecretBytes(const SecretBytes&) = default;
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            Wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            Wipe();
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecretBytes() { Wipe(); }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::span<const uint8_t> span() const { return bytes_; }
    std::span<uint8_t> mutableSpan() { return bytes_; }

    // Appends without leaving an unwiped copy behind when the buffer grows.
    void Append(std::span<const uint8_t> data) {
        // Growth is done by hand because letting insert reallocate would free the old buffer
        // without wiping it. For example, with size 8 and capacity 8, appending 4 reserves max(16,
        // 12) = 16 bytes, copies the 8 bytes, wipes the old buffer and then inserts.
        if (bytes_.size() + data.size() > bytes_.capacity()) {
            std::vector<uint8_t> larger;
            larger.reserve(std::max(bytes_.capacity() * 2, bytes_.size() + data.size()));
            larger.assign(bytes_.begin(), bytes_.end());
            Wipe();
            bytes_ = std::move(larger);
        }
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }

private:
    // Clears only the first size() bytes, and skips an empty buffer.
    void Wipe() {
        if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace tarvos::vault
