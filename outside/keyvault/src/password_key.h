#pragma once
// Password keys as the rest of the suite derives them: CipherCore's transcoding of the password's
// ANSI bytes.

#include <cstdint>
#include <string_view>

#include "platform/secret.h"

namespace tarvos::vault {

using platform::SecretBytes;

// keyLength is 16, 24 or 32. Throws VaultError(RIZU_E_INVALID_ARGUMENT) when CipherCore refuses
// the password (e.g. one with a zero byte inside) or the length.
SecretBytes TranscodePassword(std::string_view ansiPassword, uint32_t keyLength);

}  // namespace tarvos::vault
