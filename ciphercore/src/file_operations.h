#pragma once
// The whole-file operations behind the exports. Each returns a status and never throws.

#include <cstdint>
#include <string>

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

// The line EncryptFile writes to the process's standard output as the data phase starts:
// "FileSize:<n> bytes.\n". n is the low 32 bits of the size read as a signed number, so a source of
// 2 GiB or more shows a wrong, even negative, size. The line is kept as it is because programs
// written for the Windows suite read it from the library's output and parse exactly this format.
// Front ends keep it out of what they print in one way: ReserveStdoutForResults in
// tools/tarvos/console_output.h, called first thing, points the library's output at /dev/null.
std::string FileSizeLine(uint64_t size);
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
