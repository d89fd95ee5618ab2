#pragma once
// What the encryption tests feed CipherCore.dll: keys made from passwords by the library itself,
// and contents that look random but are the same for the same seed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvos::testing {

// The key of keyLength bytes that ZUZA_PasswordTranscodeA makes of the password; a failure there
// fails the test and gives no key.
std::vector<uint8_t> PasswordKey(const std::string& password, int32_t keyLength);

// size bytes of an xorshift sequence started from seed.
std::string Pattern(size_t size, uint32_t seed = 1);

}  // namespace tarvos::testing
