/*
 * Builds cipher test inputs: a key derived from a password by the cipher library, released through
 * the library's own free function, and repeatable pseudo-random byte strings made from a seed.
 */
#include "testing/cipher_inputs.h"

#include <gtest/gtest.h>

#include <memory>

#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"

namespace tarvos::testing {
namespace {

struct LibraryBlockFree {
    void operator()(uint8_t* block) const { ZUZA_FreeMemory(block); }
};

}  // namespace

std::vector<uint8_t> PasswordKey(const std::string& password, int32_t keyLength) {
    uint32_t status = 0;
    const std::unique_ptr<uint8_t, LibraryBlockFree> block(
        ZUZA_PasswordTranscodeA(password.c_str(), int32_t(password.size()), keyLength, &status));
    // EXPECT rather than ASSERT lets the test go on; a null block then yields an empty key.
    EXPECT_EQ(status, ZUZA_OK);
    if (!block) return {};
    return std::vector<uint8_t>(block.get(), block.get() + keyLength);
}

// The same size and seed always give the same bytes. Each character is the low byte of a xorshift
// state.
std::string Pattern(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return out;
}

}  // namespace tarvos::testing
