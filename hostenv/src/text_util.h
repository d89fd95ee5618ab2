#pragma once
// Small text helpers shared by the library: the C run-time's decimal conversion, bounded views of
// caller strings, checked ANSI conversion and path components.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvos::hostenv {

// The integer the C run-time's long conversion reads from the start of the text (white space, an
// optional sign, decimal digits; 32-bit long, saturated), or nullopt when no digit is there.
std::optional<int32_t> LeadingInteger(std::u16string_view text);
// As the C run-time answers: 0 when there is no digit.
int32_t LongValue(std::u16string_view text);

// A caller's zero-terminated string, read no further than `limit` characters.
std::u16string_view BoundedView(const char16_t* text, size_t limit);
std::string_view BoundedView(const char* text, size_t limit);

// ANSI to UTF-16 that refuses bytes the code page does not define (nullopt).
std::optional<std::u16string> AnsiToWideChecked(std::string_view text);

// base + component, with one backslash between them.
std::u16string JoinPath(std::u16string_view base, std::u16string_view component);

// ASCII case folding, enough for image and key names.
std::u16string AsciiLower(std::u16string_view text);
bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

// Copies text and its terminator into a buffer of `capacity` characters; false (buffer untouched)
// when it does not fit.
bool CopyWithTerminator(std::u16string_view text, char16_t* buffer, size_t capacity);
bool CopyWithTerminator(std::string_view text, char* buffer, size_t capacity);

std::u16string Ascii(std::string_view text);

}  // namespace tarvos::hostenv
