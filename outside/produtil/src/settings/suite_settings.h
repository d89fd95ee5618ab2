#pragma once
// The product's settings in the registry: HKLM and HKCU "Software\Qarnco Tarvos".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace produtil {

inline constexpr std::u16string_view kSuiteKey = u"Software\\Qarnco Tarvos";

std::optional<std::u16string> MachineString(std::u16string_view name);
// A string of the machine's suite key as root set it; what another account wrote into the key that
// every account may write is not taken.
std::optional<std::u16string> RootMachineString(std::u16string_view name);
std::optional<std::u16string> UserString(std::u16string_view name);
std::optional<uint32_t> UserDword(std::u16string_view name);
// Raises ExceptionUtility when the value cannot be written.
void SetUserDword(std::u16string_view name, uint32_t value);

// A DWORD of an account's HKCU suite key ("" for the calling account).
struct DwordRead {
    bool readable = false;          // false: the hive or key could not be read (access, damage)
    std::optional<uint32_t> value;  // nullopt: no such key or value
};
DwordRead AccountDword(const std::string& sid, std::u16string_view name);

}  // namespace produtil
