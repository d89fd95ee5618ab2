/*
 * Judges master-password input by three tests. Completeness covers length, equality and the hint.
 * Acceptability checks HostEnv's rules first and the confirmation second. Strength maps HostEnv's
 * bit estimate onto the meter.
 */
#include "password_rules.h"

#include <algorithm>
#include <string>

#include "hostenv/hostenv.h"
#include "platform/secret.h"

namespace tarvos::masterpwui {

bool InputComplete(const PasswordInput& input) {
    const auto fits = [](std::u16string_view text) {
        return text.size() >= kMinPasswordChars && text.size() <= kMaxPasswordChars;
    };
    // A current password that is asked for must be non-empty; its length is not checked.
    if (input.current && input.current->empty()) return false;
    return fits(input.password) && fits(input.confirmation) &&
           input.password == input.confirmation && !input.hint.empty();
}

std::u16string_view NewPasswordProblem(std::u16string_view password,
                                       std::u16string_view confirmation) {
    // The copy gives HostEnv's C-style call a terminated string.
    const platform::SecretText<char16_t> terminated(password);
    if (HT_ValidatePasswordW(terminated.c_str()) != 0) return u"PswdIncorrectRule";
    if (password != confirmation) return u"PswdMatchError";
    return {};
}

Strength EstimateStrength(std::u16string_view password) {
    Strength strength;
    if (password.empty()) return strength;
    const platform::SecretText<char16_t> terminated(password);
    strength.bits = EstimatePasswordBitsW(terminated.c_str());
    // The bar position is the bit count capped at the scale: 90 bits gives 79, and 40 bits gives
    // 40.
    strength.position = int(std::min<unsigned>(strength.bits, unsigned(kStrengthScale)));
    strength.verdictKey = strength.bits >= kStrongBits ? u"Pswd_Strong" : u"Pswd_Weak";
    return strength;
}

}  // namespace tarvos::masterpwui
