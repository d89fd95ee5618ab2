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

}  // namespace tarvos::platform
