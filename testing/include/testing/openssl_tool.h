#pragma once
// Independent answers from the openssl command-line tool, for known-answer tests.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvos::testing {

std::string ToHex(const std::vector<uint8_t>& bytes);

// Runs "openssl <arguments>" with input on its standard input and returns its standard output.
std::vector<uint8_t> RunOpenssl(const std::string& arguments, const std::vector<uint8_t>& input);

// One pass of "openssl enc -<cipher> -K <key> -iv <iv> -nopad" (encrypting, or with -d).
std::vector<uint8_t> OpensslCipher(const std::string& cipher, const std::vector<uint8_t>& key,
                                   const std::vector<uint8_t>& iv,
                                   const std::vector<uint8_t>& input, bool encrypt = true);

std::vector<uint8_t> OpensslDigest(const std::string& digest, const std::vector<uint8_t>& input);

}  // namespace tarvos::testing
