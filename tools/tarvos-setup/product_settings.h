#pragma once
// The product's machine settings: HKLM "Software\Qarnco Tarvos".

#include <string>

namespace tarvos::setup {

// Writes Version, AboutVerInfo and sSystemDir (the product folder, with a trailing backslash),
// and opens the key to every account's writes. Throws SystemError.
void WriteProductSettings(const std::u16string& productFolder);
// Removes the key with everything below it; false when there was none.
bool RemoveProductSettings();

}  // namespace tarvos::setup
