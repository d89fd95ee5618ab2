// Exports: strings, Base64 and text blocks.

#include "ciphercore/ciphercore.h"
#include "codec.h"
#include "export_guard.h"
#include "text_block.h"

using namespace tarvos::ciphercore;

namespace {

// Copies the result bytes into a fresh block and reports reportedLength, not the byte count,
// through the optional outputLength.
uint8_t* HandOut(const EncodedResult& result, uint32_t* outputLength) {
    uint8_t* block = CopyToBlock(result.bytes.data(), result.bytes.size());
    if (outputLength != nullptr) *outputLength = result.reportedLength;
    return block;
}

// A null pointer throws ZUZA_E_NULL_INPUT inside the caller's guard. A zero length with non-null
// data gives an empty span.
std::span<const uint8_t> Input(const uint8_t* data, uint32_t length) {
    if (data == nullptr) Fail(ZUZA_E_NULL_INPUT);
    return {data, length};
}

}  // namespace

ZUZA_API uint8_t* ZUZA_PasswordEncryptStringA(const uint8_t* data, uint32_t length,
                                              const uint8_t* key, int32_t keyLength,
                                              uint32_t* outputLength, int32_t mode,
                                              const uint8_t* iv, int32_t outputEncoding,
                                              uint32_t* status) {
    // The status is set to ZUZA_OK first, so a caller sees success unless the guard records a
    // failure. ZUZA_E_ENCRYPT_STEP is the code this export hands to GuardBlock.
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_ENCRYPT_STEP, [&] {
        return HandOut(EncryptString(Input(data, length), key, keyLength, mode, iv, outputEncoding),
                       outputLength);
    });
}

ZUZA_API uint8_t* ZUZA_PasswordDecryptStringA(const uint8_t* data, uint32_t length,
                                              const uint8_t* key, int32_t keyLength,
                                              uint32_t* outputLength, int32_t inputEncoding,
                                              int32_t mode, const uint8_t* iv,
                                              int32_t outputEncoding, uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    // ZUZA_E_DECRYPT_STEP is this export's code for GuardBlock. The input is checked for null
    // before DecryptString runs.
    return GuardBlock(status, ZUZA_E_DECRYPT_STEP, [&] {
        return HandOut(DecryptString(Input(data, length), key, keyLength, inputEncoding, mode, iv,
                                     outputEncoding),
                       outputLength);
    });
}

ZUZA_API char* ZUZA_Base64Encode(const uint8_t* data, uint32_t length, uint32_t* outputLength,
                                 uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_MEMORY, [&] {
        const std::string text = Base64Encode(Input(data, length));
        // The reported length is the Base64 text's character count, taken before the text is
        // copied out.
        if (outputLength != nullptr) *outputLength = uint32_t(text.size());
        return reinterpret_cast<char*>(
            CopyToBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    });
}

ZUZA_API uint8_t* ZUZA_Base64Decode(const char* text, uint32_t length, uint32_t* outputLength,
                                    uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_MEMORY, [&] {
        if (text == nullptr) Fail(ZUZA_E_NULL_INPUT);
        // The text is bounded by length, so it need not be zero-terminated.
        const std::vector<uint8_t> bytes = Base64Decode({text, length});
        if (outputLength != nullptr) *outputLength = uint32_t(bytes.size());
        return CopyToBlock(bytes.data(), bytes.size());
    });
}

ZUZA_API char16_t* ZUZA_Base64EncodeW(const char16_t* units, uint32_t count, uint32_t* outputLength,
                                      uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_MEMORY, [&]() -> char16_t* {
        if (units == nullptr) Fail(ZUZA_E_NULL_INPUT);
        std::vector<uint8_t> low(count);
        for (uint32_t i = 0; i < count; ++i)
            low[i] = uint8_t(units[i]);
        const std::string text = Base64Encode(low);
        // The block holds one unit more than the text. Because AllocateBlock zeroes it, 4 Base64
        // characters give a 10-byte block that ends with a zero unit.
        auto* block = reinterpret_cast<char16_t*>(AllocateBlock((text.size() + 1) * 2));
        // Allocation failure is checked here because this path does not go through CopyToBlock.
        if (block == nullptr) Fail(ZUZA_E_MEMORY);
        for (size_t i = 0; i < text.size(); ++i)
            block[i] = char16_t(text[i]);
        if (outputLength != nullptr) *outputLength = uint32_t(text.size());
        return block;
    });
}

ZUZA_API uint8_t* ZUZA_PasswordEncryptTextBlock(const uint8_t* data, uint32_t length,
                                                const uint8_t* passwordKey, int32_t keyLength,
                                                uint32_t* outputLength, int32_t mode,
                                                const uint8_t* iv, int32_t outputEncoding,
                                                uint32_t* status) {
    // The plain form is the Strat form with no context.
    return ZUZA_PasswordEncryptTextBlockStrat(data, length, passwordKey, keyLength, outputLength,
                                              mode, iv, outputEncoding, nullptr, status);
}

// The unnamed iv argument is not used. Mode, output encoding and context go to EncryptTextBlock.
ZUZA_API uint8_t* ZUZA_PasswordEncryptTextBlockStrat(const uint8_t* data, uint32_t length,
                                                     const uint8_t* passwordKey, int32_t keyLength,
                                                     uint32_t* outputLength, int32_t mode,
                                                     const uint8_t*, int32_t outputEncoding,
                                                     ZUZA_CTX* context, uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_BLOCK_ENCRYPT, [&] {
        return HandOut(EncryptTextBlock(Input(data, length), passwordKey, keyLength, mode,
                                        outputEncoding, context),
                       outputLength);
    });
}

// Takes the password itself rather than a key. The unnamed int argument is ignored, and failures
// default to ZUZA_E_BLOCK_DIGEST.
ZUZA_API uint8_t* ZUZA_PasswordDecryptTextBlock(const uint8_t* block, uint32_t blockLength,
                                                const char* password, int32_t passwordLength,
                                                uint32_t* outputLength, int32_t mode,
                                                int32_t inputEncoding, int32_t,
                                                int32_t outputEncoding, uint32_t* status) {
    SetStatus(status, ZUZA_OK);
    return GuardBlock(status, ZUZA_E_BLOCK_DIGEST, [&] {
        return HandOut(DecryptTextBlock(Input(block, blockLength), password, passwordLength, mode,
                                        inputEncoding, outputEncoding),
                       outputLength);
    });
}

// Returns 1 when CheckTextBlock accepts the block and 0 otherwise, so a 0 with status ZUZA_OK
// means a failed check rather than an error.
ZUZA_API int32_t ZUZA_CheckEncryptedTextBlock(const uint8_t* block, uint32_t blockLength,
                                              const char* password, int32_t passwordLength,
                                              int32_t mode, int32_t inputEncoding, int32_t,
                                              uint32_t* status, int32_t keyOnly) {
    SetStatus(status, ZUZA_OK);
    try {
        // Only the low byte of keyOnly counts: 0x100 means false and 0x01 means true.
        return CheckTextBlock(Input(block, blockLength), password, passwordLength, mode,
                              inputEncoding, (keyOnly & 0xFF) != 0)
                   ? 1
                   : 0;
    } catch (const CipherError& e) {
        // A CipherError keeps its own status, while anything else is reported as
        // ZUZA_E_BLOCK_DIGEST.
        SetStatus(status, e.status());
    } catch (...) {
        SetStatus(status, ZUZA_E_BLOCK_DIGEST);
    }
    return 0;
}
