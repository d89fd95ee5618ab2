#pragma once
// The keys an encrypted file is made and opened with, from the password the command was given.

#include "keyvault/file_keys.h"
#include "password_source.h"

namespace tarvos::cli {

// Slot 1 gets the password's key, slot 2 the account's personal file key (keyvault/file_keys.h).
using FileKeys = keyvault::FileKeys;

// The password (UTF-8) as UTF-16, with room for the terminator CipherCore writes after it.
SecretText<char16_t> WidePassword(const SecretPassword& password);

// CipherCore makes the key from the password in the system ANSI code page, where a character the
// page lacks becomes '?'. False when that would happen, i.e. when the key would be weaker than the
// password looks.
bool PasswordFitsCodePage(const SecretPassword& password);

// Throws CipherCoreError(ZUZA_E_MEMORY) when the password cannot be transcoded, RunError when
// the account's key store cannot give its personal file key.
FileKeys DeriveFileKeys(const SecretPassword& password);

}  // namespace tarvos::cli
