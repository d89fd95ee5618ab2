#pragma once
// KeyInit: the text key the password bank and its clients encipher every exchange with. It is a
// setting of the vendor installation (HKLM "Software\Qarnco Vinterra", value "KeyInit", 32-bit
// view): 32 hexadecimal digits made from random bytes when the vendor software is installed.

#include <optional>
#include <string>
#include <string_view>

namespace tarvos::fpvendor {

inline constexpr char16_t kVendorKeyPath[] = u"Software\\Qarnco Vinterra";
inline constexpr char16_t kKeyInitValueName[] = u"KeyInit";
inline constexpr size_t kKeyInitDigits = 32;

// True for exactly 32 hexadecimal digits.
bool IsKeyInitText(std::string_view text);

// The installation's KeyInit; nullopt when the value is missing, unreadable or malformed.
std::optional<std::string> ReadKeyInit();

// Makes KeyInit from RAND_bytes when there is no well-formed one (creating the vendor key) and
// returns the value in force. Needs write access to HKLM; throws std::runtime_error otherwise.
std::string InstallKeyInit();

}  // namespace tarvos::fpvendor
