#pragma once
// The password change of a Coffer image: its header is re-keyed in place; the data is never
// touched.

#include <filesystem>
#include <string_view>

namespace tarvos::vault {

// Throws VaultError: RIZU_E_WRONG_PASSWORD, RIZU_E_IMAGE_DAMAGED, RIZU_E_IMAGE_VERSION,
// RIZU_E_INVALID_ARGUMENT (an empty or unusable password), RIZU_E_IO (missing, in use, unwritable).
// On any failure before the header write the image is unchanged.
void ChangeImagePassword(const std::filesystem::path& image, std::string_view oldPassword,
                         std::string_view newPassword);

}  // namespace tarvos::vault
