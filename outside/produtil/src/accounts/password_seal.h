#pragma once
// Sealing of the stored Windows password to the calling account (KeyVault).

#include <string>
#include <string_view>

namespace produtil {

// Printable sealed text of the plain bytes. Raises ExceptionUtility.
std::string SealForAccount(std::string_view plain);
// The plain bytes; raises ExceptionUtility when the text was not sealed by this account or was
// changed since.
std::string UnsealForAccount(std::string_view sealed);

// Overwrites a buffer that held a secret before it is released.
void Wipe(std::string& text);
void Wipe(std::u16string& text);

}  // namespace produtil
