#pragma once
// What the master password windows accept: when their input is complete (the button that goes on
// is enabled exactly then) and which message a new password earns.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvos::masterpwui {

inline constexpr size_t kMinPasswordChars = 4;
inline constexpr size_t kMaxPasswordChars = 12;
inline constexpr size_t kMaxHintChars = 30;

struct PasswordInput {
    std::u16string_view password;
    std::u16string_view confirmation;
    std::u16string_view hint;
    // The change dialog also asks for the current password; the initial view has none.
    std::optional<std::u16string_view> current;
};

// New password and confirmation of 4 to 12 characters and equal, a hint, and (when asked for) a
// current password.
bool InputComplete(const PasswordInput& input);

// The language key of the message a new password earns, or empty when it is acceptable: the
// rules of HostEnv ("PswdIncorrectRule") first, then the confirmation ("PswdMatchError").
std::u16string_view NewPasswordProblem(std::u16string_view password,
                                       std::u16string_view confirmation);

// The strength meter: the estimate in bits (HostEnv), the bar's position on a scale of
// kStrengthScale and the language key of the verdict (empty for an empty password).
inline constexpr int kStrengthScale = 79;  // the strongest password the rules admit
inline constexpr unsigned kStrongBits = 72;
struct Strength {
    unsigned bits = 0;
    int position = 0;
    std::u16string_view verdictKey;
};
Strength EstimateStrength(std::u16string_view password);

}  // namespace tarvos::masterpwui
