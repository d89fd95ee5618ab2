#pragma once
// The engine's window that asks for a new password: entered twice, with a hint, the suite's
// password rule checked and the strength estimate shown while the person types.

#include <string>

#include "platform/secret.h"

namespace tarvos::cryptflow {

struct NewPassword {
    platform::SecretText<char16_t> password;
    std::u16string hint;
};

// Runs the window modally ("Enc_Password" of the layout file). True with the password when the
// person confirmed one, false when they cancelled or no window could be shown.
bool AskNewPassword(NewPassword& result);

// Characters a hint may have: what the encrypted-file record holds.
inline constexpr size_t kMaxHintChars = 1036 / 2;

}  // namespace tarvos::cryptflow
