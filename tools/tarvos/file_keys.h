#pragma once
// The keys an encrypted file is made and opened with. Which key goes into which slot is decided
// here and only here.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "password_source.h"

namespace tarvos::cli {

// Hands a CipherCore block back with ZUZA_FreeMemory, wiping its first wipeBytes bytes before.
struct CipherCoreFree {
    size_t wipeBytes = 0;
    void operator()(uint8_t* block) const noexcept;
};
using CipherCoreBlock = std::unique_ptr<uint8_t, CipherCoreFree>;

// Key length for password keys (bytes).
inline constexpr int32_t kPasswordKeyLength = 24;

struct FileKeys {
    // Opens the file until it is locked.
    CipherCoreBlock firstSlot;
    // Still opens the file after a lock.
    CipherCoreBlock secondSlot;
    int32_t length = 0;
};

// The password (UTF-8) as UTF-16, with room for the terminator CipherCore writes after it.
SecretText<char16_t> WidePassword(const SecretPassword& password);

// CipherCore makes the key from the password in the system ANSI code page, where a character the
// page lacks becomes '?'. False when that would happen, i.e. when the key would be weaker than the
// password looks.
bool PasswordFitsCodePage(const SecretPassword& password);

// Both slots get the password key for now; a per-user key for the second slot comes with the key
// store. Throws CipherCoreError.
FileKeys DeriveFileKeys(const SecretPassword& password, int32_t keyLength = kPasswordKeyLength);

}  // namespace tarvos::cli
