#pragma once
// Owns a key block of KeyVault or CipherCore (both come from one heap): wiped and handed to
// RIZU_FreeMemory when it goes.

#include <cstdint>
#include <span>
#include <utility>

#include "keyvault/keyvault.h"
#include "platform/secret.h"

namespace tarvos::keyvault {

class KeyBlock {
public:
    KeyBlock() = default;
    // Takes the block; length is the number of key bytes it holds.
    KeyBlock(uint8_t* block, uint32_t length) : block_(block), length_(length) {}
    ~KeyBlock() { Reset(); }
    KeyBlock(KeyBlock&& other) noexcept
        : block_(std::exchange(other.block_, nullptr)), length_(std::exchange(other.length_, 0)) {}
    KeyBlock& operator=(KeyBlock&& other) noexcept {
        if (this != &other) {
            Reset();
            block_ = std::exchange(other.block_, nullptr);
            length_ = std::exchange(other.length_, 0);
        }
        return *this;
    }
    KeyBlock(const KeyBlock&) = delete;
    KeyBlock& operator=(const KeyBlock&) = delete;

    bool empty() const { return block_ == nullptr || length_ == 0; }
    const uint8_t* data() const { return block_; }
    uint32_t size() const { return block_ == nullptr ? 0 : length_; }
    std::span<const uint8_t> bytes() const { return {block_, size()}; }

private:
    void Reset() {
        if (block_ == nullptr) return;
        tarvos::platform::WipeMemory(block_, length_);
        RIZU_FreeMemory(block_);
        block_ = nullptr;
        length_ = 0;
    }

    uint8_t* block_ = nullptr;
    uint32_t length_ = 0;
};

}  // namespace tarvos::keyvault
