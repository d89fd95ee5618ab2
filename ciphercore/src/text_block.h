#pragma once
// Password encryption of memory: strings under a caller's key and IV, and self-contained text
// blocks (marker, key length, key check, wrapped file key, CFB data, data digest).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ciphercore/ciphercore.h"

namespace tarvos::ciphercore {

// A result before it is handed out: its bytes, and the length the caller is told (a hex text
// counts its terminator).
struct EncodedResult {
    std::vector<uint8_t> bytes;
    uint32_t reportedLength = 0;
};

// Encodes raw bytes; throws CipherError(ZUZA_E_MEMORY) for an unknown encoding.
EncodedResult Encode(std::span<const uint8_t> raw, int32_t encoding);
std::vector<uint8_t> Decode(std::span<const uint8_t> input, int32_t encoding);

EncodedResult EncryptString(std::span<const uint8_t> data, const uint8_t* key, int32_t keyLength,
                            int32_t mode, const uint8_t* iv, int32_t outputEncoding);
EncodedResult DecryptString(std::span<const uint8_t> data, const uint8_t* key, int32_t keyLength,
                            int32_t inputEncoding, int32_t mode, const uint8_t* iv,
                            int32_t outputEncoding);

EncodedResult EncryptTextBlock(std::span<const uint8_t> data, const uint8_t* passwordKey,
                               int32_t keyLength, int32_t mode, int32_t outputEncoding,
                               ZUZA_CTX* context);
EncodedResult DecryptTextBlock(std::span<const uint8_t> block, const char* password,
                               int32_t passwordLength, int32_t mode, int32_t inputEncoding,
                               int32_t outputEncoding);
// True when the password opens the block and, unless keyOnly, the data matches its digest
// (a mismatch throws CipherError(ZUZA_E_WRONG_KEY)).
bool CheckTextBlock(std::span<const uint8_t> block, const char* password, int32_t passwordLength,
                    int32_t mode, int32_t inputEncoding, bool keyOnly);

// The password key of an ANSI password given with its byte length. Throws 1002, 1003, 1004, ...
std::vector<uint8_t> TranscodeAnsiChecked(const char* password, int32_t passwordLength,
                                          int32_t keyLength);

}  // namespace tarvos::ciphercore
