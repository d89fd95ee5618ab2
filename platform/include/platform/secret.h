#pragma once
// Secrets in memory: key material, passwords and whatever is made from them. Their storage is
// wiped when it goes, is replaced or is outgrown, so no copy is left behind in freed memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvos::platform {

// Overwrites `size` bytes with zeros; the compiler may not drop it as a dead store.
void WipeMemory(void* data, size_t size) noexcept;

// Wipes the elements of a contiguous container (a string, a vector, an array).
template <typename Container>
void WipeContents(Container& items) noexcept {
    WipeMemory(std::data(items), std::size(items) * sizeof(*std::data(items)));
}

// A buffer of secret elements. Copies are secrets too; a moved-from buffer is empty. Growing
// moves the elements to new storage and wipes the old one.
template <typename T>
class SecretBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SecretBuffer() = default;
    explicit SecretBuffer(size_t size) : items_(size) {}
    SecretBuffer(const T* data, size_t size) : items_(data, data + size) {}
    explicit SecretBuffer(std::span<const T> items) : items_(items.begin(), items.end()) {}
    // Takes over the vector's storage.
    explicit SecretBuffer(std::vector<T>&& items) noexcept : items_(std::exchange(items, {})) {}
    // Copies the text's characters and wipes the text.
    template <typename Traits, typename Alloc>
    explicit SecretBuffer(std::basic_string<T, Traits, Alloc>&& text)
        : items_(text.begin(), text.end()) {
        WipeContents(text);
        text.clear();
    }
    SecretBuffer(const SecretBuffer&) = default;
    SecretBuffer& operator=(const SecretBuffer& other) {
        if (this != &other) {
            Wipe();
            items_ = other.items_;
        }
        return *this;
    }
    SecretBuffer(SecretBuffer&& other) noexcept : items_(std::exchange(other.items_, {})) {}
    SecretBuffer& operator=(SecretBuffer&& other) noexcept {
        if (this != &other) {
            Wipe();
            items_ = std::exchange(other.items_, {});
        }
        return *this;
    }
    ~SecretBuffer() { Wipe(); }

    T* data() { return items_.data(); }
    const T* data() const { return items_.data(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::span<const T> span() const { return items_; }
    std::span<T> mutableSpan() { return items_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    // For character elements: the buffer as text (no terminator implied).
    template <typename Char = T>
    std::basic_string_view<Char> view() const {
        return {items_.data(), items_.size()};
    }
    bool operator==(const SecretBuffer& other) const { return items_ == other.items_; }

    // New elements are zero; dropped ones are wiped.
    void resize(size_t size) {
        if (size < items_.size()) {
            WipeMemory(items_.data() + size, (items_.size() - size) * sizeof(T));
        } else {
            Reserve(size);
        }
        items_.resize(size);
    }
    void Append(std::span<const T> items) {
        Reserve(items_.size() + items.size());
        items_.insert(items_.end(), items.begin(), items.end());
    }
    void push_back(T item) { Append(std::span<const T>(&item, 1)); }
    void clear() noexcept {
        Wipe();
        items_.clear();
    }

private:
    void Reserve(size_t size) {
        if (size <= items_.capacity()) return;
        std::vector<T> larger;
        larger.reserve(std::max(items_.capacity() * 2, size));
        larger.assign(items_.begin(), items_.end());
        Wipe();
        items_.swap(larger);
    }
    void Wipe() noexcept {
        if (!items_.empty()) WipeContents(items_);
    }

    std::vector<T> items_;
};

using SecretBytes = SecretBuffer<uint8_t>;

// Secret text of a fixed capacity, always zero-terminated: a password, or anything made from
// one. Appending never moves it; a moved-from text is empty with no capacity.
template <typename Char>
class SecretText {
public:
    SecretText() : SecretText(size_t(0)) {}
    // Room for `capacity` characters plus the terminator.
    explicit SecretText(size_t capacity) : buffer_(capacity + 1), capacity_(capacity) {}
    // A copy of `text` with room for just it.
    explicit SecretText(std::basic_string_view<Char> text) : SecretText(text.size()) {
        Append(text);
    }
    // Copies the text's characters and wipes the text.
    explicit SecretText(std::basic_string<Char>&& text)
        : SecretText(std::basic_string_view<Char>(text)) {
        WipeContents(text);
        text.clear();
    }
    SecretText(SecretText&& other) noexcept
        : buffer_(std::move(other.buffer_)),
          capacity_(std::exchange(other.capacity_, 0)),
          size_(std::exchange(other.size_, 0)) {}
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            buffer_ = std::move(other.buffer_);
            capacity_ = std::exchange(other.capacity_, 0);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() = default;

    // False when the text is full.
    bool Append(Char c) {
        if (size_ == capacity_) return false;
        buffer_[size_++] = c;
        return true;
    }
    // All or nothing: false, and the text unchanged, when it does not fit.
    bool Append(std::basic_string_view<Char> text) {
        if (capacity_ - size_ < text.size()) return false;
        std::copy(text.begin(), text.end(), buffer_.data() + size_);
        size_ += text.size();
        return true;
    }
    void RemoveLast() {
        if (size_ > 0) buffer_[--size_] = Char{};
    }
    // Wipes the characters; the capacity stays.
    void clear() noexcept {
        if (size_ > 0) WipeMemory(buffer_.data(), size_ * sizeof(Char));
        size_ = 0;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    // Zero-terminated (null for a moved-from text).
    Char* data() { return buffer_.data(); }
    const Char* data() const { return buffer_.data(); }
    const Char* c_str() const { return buffer_.data(); }
    std::basic_string_view<Char> view() const { return {buffer_.data(), size_}; }
    bool operator==(const SecretText& other) const { return view() == other.view(); }

private:
    SecretBuffer<Char> buffer_;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

}  // namespace tarvos::platform
