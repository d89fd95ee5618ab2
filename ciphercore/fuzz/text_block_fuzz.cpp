// Feeds arbitrary bytes to the text-block and string readers in every input encoding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "error.h"
#include "text_block.h"

using namespace tarvos::ciphercore;

// The first byte picks the mode from its low two bits (0 to 3) and, from bit 2, CheckTextBlock's
// last flag; the rest is the input. Each call catches only CipherError, so a rejection never skips
// the later calls, and any other exception reaches the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t mode = data[0] & 3;
    const std::span<const uint8_t> input(data + 1, size - 1);
    static const uint8_t key[32] = {7};
    static const uint8_t iv[32] = {9};
    for (int32_t encoding = 0; encoding <= 2; ++encoding) {
        try {
            DecryptTextBlock(input, "password", 8, mode, encoding, 0);
        } catch (const CipherError&) {
        }
        try {
            CheckTextBlock(input, "password", 8, mode, encoding, (data[0] & 4) != 0);
        } catch (const CipherError&) {
        }
        for (int32_t k : {16, 24, 32}) {
            try {
                DecryptString(input, key, k, encoding, mode, iv, 1);
            } catch (const CipherError&) {
            }
        }
    }
    return 0;
}
