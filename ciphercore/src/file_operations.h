#pragma once
// The whole-file operations behind the exports. Each returns a status and never throws.

#include <cstdint>

#include "ciphercore/ciphercore.h"

namespace tarvos::ciphercore {

enum class Joining {
    kNone,      // a plain encrypted file
    kAppended,  // stub bytes, then the payload found through its length trailer
    kResource,  // stub bytes, then the payload made the stub's resource
};

struct EncryptRequest {
    const char16_t* source = nullptr;
    const char16_t* hint = nullptr;
    const char16_t* destination = nullptr;
    const uint8_t* firstKey = nullptr;
    const uint8_t* secondKey = nullptr;
    int32_t keyLength = 0;
    Joining joining = Joining::kNone;
    ZUZA_ProgressFn progress = nullptr;
    const char16_t* stub = nullptr;
};

struct DecryptRequest {
    const char16_t* source = nullptr;
    const char16_t* destinationDirectory = nullptr;
    const uint8_t* key = nullptr;
    const uint8_t* secondSlotKey = nullptr;
    int32_t secondSlotKeyLength = 0;
    char16_t* outputPath = nullptr;
    uint8_t* usedSecondSlot = nullptr;
    ZUZA_ProgressFn progress = nullptr;
    bool fromResource = false;
};

uint32_t EncryptFile(const EncryptRequest& request) noexcept;
uint32_t DecryptFile(const DecryptRequest& request) noexcept;

// Probes; fromResource reads the payload resource and falls back to the plain reader when the
// file has none.
bool IsEncryptedFile(const char16_t* path) noexcept;
bool IsResourceSelfDecrypting(const char16_t* path, uint8_t* isSelfDecrypting) noexcept;
bool IsAppendedSelfDecrypting(const char16_t* path) noexcept;
uint32_t CheckPassword(const char16_t* path, const char16_t* password, int32_t* matched,
                       bool fromResource) noexcept;
uint32_t CheckSecondSlotKey(const char16_t* path, const uint8_t* key, int32_t* matched,
                            bool fromResource) noexcept;
uint32_t ReadHint(const char16_t* path, char16_t* hintBuffer, bool fromResource) noexcept;

uint32_t LockFile(const char16_t* path) noexcept;
bool IsLockedFile(const char16_t* path) noexcept;

}  // namespace tarvos::ciphercore
