#pragma once
// Text that must not outlive its use: a password, or anything made from one. Its buffer has a
// fixed capacity, so appending never moves the text and leaves no copy behind, and it is wiped
// with OPENSSL_cleanse when the object goes away.

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace tarvos::cli {

template <typename Char>
class SecretText {
public:
    // Room for `capacity` characters plus a terminator, which is always kept in place.
    explicit SecretText(size_t capacity)
        : buffer_(std::make_unique<Char[]>(capacity + 1)), capacity_(capacity) {}
    SecretText(SecretText&& other) noexcept
        : buffer_(std::move(other.buffer_)), capacity_(other.capacity_), size_(other.size_) {
        other.capacity_ = 0;
        other.size_ = 0;
    }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            Wipe();
            buffer_ = std::move(other.buffer_);
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.capacity_ = 0;
            other.size_ = 0;
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { Wipe(); }

    // False when the text is full.
    bool Append(Char c) {
        if (size_ == capacity_) return false;
        buffer_[size_++] = c;
        return true;
    }
    void RemoveLast() {
        if (size_ > 0) buffer_[--size_] = Char{};
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    // Zero-terminated.
    Char* data() { return buffer_.get(); }
    const Char* data() const { return buffer_.get(); }
    std::basic_string_view<Char> view() const { return {buffer_.get(), size_}; }
    bool operator==(const SecretText& other) const { return view() == other.view(); }

private:
    void Wipe() {
        if (buffer_) OPENSSL_cleanse(buffer_.get(), (capacity_ + 1) * sizeof(Char));
        size_ = 0;
    }

    std::unique_ptr<Char[]> buffer_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// A password as the user gave it (UTF-8).
using SecretPassword = SecretText<char>;

}  // namespace tarvos::cli
