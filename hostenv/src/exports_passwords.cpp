// Exports: the password rule and the strength estimate.

#include "export_guard.h"
#include "hostenv/hostenv.h"
#include "password_rules.h"
#include "platform/text.h"
#include "text_util.h"

using namespace tarvos::hostenv;

namespace {

// Validation never needs more than 13 characters: the count stops there.
constexpr size_t kValidationLimit = 13;

// Views the whole NUL-terminated password as measured by WideLength; a null pointer gives an empty
// view, so the estimates see an empty password.
std::u16string_view WholePassword(const char16_t* password) {
    return password == nullptr
               ? std::u16string_view()
               : std::u16string_view(password, tarvos::platform::WideLength(password));
}

}  // namespace

// At most kValidationLimit characters are scanned, so a longer password is judged on its first 13.
// The rule's result is returned without a guard.
HT_API int32_t HT_ValidatePasswordW(const char16_t* password) {
    return ValidatePassword(BoundedView(password, kValidationLimit));
}

HT_API int32_t HT_ValidatePasswordA(const char* password) {
    return ValidatePasswordAnsi(BoundedView(password, kValidationLimit));
}

HT_API uint32_t EstimatePasswordBitsW(const char16_t* password) {
    return GuardAnswer(0u, [&] { return EstimateBits(WholePassword(password)); });
}

// The second parameter is ignored here and in the two exports below; any thrown failure answers 0.
HT_API uint32_t EstimatePasswordQualityW(const char16_t* password, int32_t) {
    return GuardAnswer(0u, [&] { return EstimateQuality(WholePassword(password)); });
}

HT_API int32_t IsStrongPassowrdW(const char16_t* password, int32_t) {
    return GuardAnswer(0, [&] { return IsStrong(WholePassword(password)) ? 1 : 0; });
}

HT_API int32_t IsWeekPasswordW(const char16_t* password, int32_t) {
    return GuardAnswer(0, [&] { return IsWeak(WholePassword(password)) ? 1 : 0; });
}
