#pragma once
// Text conversions: UTF-16 (the suite's wide strings), UTF-8 (the host's) and the system ANSI code
// page (Windows-1252 unless the machine setting "codepage" names another single-byte page).

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvos::platform {

uint32_t AnsiCodePage();

// Wide to ANSI; a character the code page cannot hold becomes '?'. Sets *usedDefault when it did.
std::string WideToAnsi(std::u16string_view text, bool* usedDefault = nullptr);
std::u16string AnsiToWide(std::string_view text);

// Lone surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view text);
// Invalid sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view text);

// Length of a zero-terminated wide string.
size_t WideLength(const char16_t* text);

// One UTF-16 unit in lower case, by the Unicode simple case mapping of the basic plane (as
// Windows compares names ignoring case: unit by unit, surrogates as they are).
char16_t WideToLower(char16_t c);
// Equal ignoring case, unit by unit (account names, module paths, tags).
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace tarvos::platform
