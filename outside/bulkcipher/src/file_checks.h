#pragma once
// Password checks and hints of encrypted files, plain or self-decrypting.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvos::bulkcipher {

// BC_OK when the password opens the file, BC_E_NOT_MATCHED when it does not, BC_E_NOT_ENCRYPTED
// when the file cannot be read as an encrypted file.
int32_t CheckFilePassword(const char16_t* path, std::u16string_view password);

// The file's hint (empty when it has none). Throws BulkError(BC_E_NOT_ENCRYPTED) when the file
// cannot be read as an encrypted file.
std::u16string ReadHint(const char16_t* path);

}  // namespace tarvos::bulkcipher
