// Exports: the password change of a Coffer image.

#include "export_boundary.h"
#include "image_password.h"
#include "keyvault/keyvault.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

using namespace tarvos::vault;

RIZU_API int32_t RIZU_ChangePasswordOfPSDW(const char16_t* imagePath, const char* oldPassword,
                                           const char* newPassword) {
    // A null argument, a path that cannot be converted and every VaultError from
    // ChangeImagePassword come back as their status cast to int32_t; 0 means the header was
    // re-keyed.
    return int32_t(Guard([&] {
        if (imagePath == nullptr || oldPassword == nullptr || newPassword == nullptr) {
            Fail(RIZU_E_INVALID_ARGUMENT);
        }
        std::filesystem::path image;
        // The conversion's SystemError is turned into RIZU_E_INVALID_ARGUMENT here instead of
        // reaching the guard.
        try {
            image = tarvos::platform::ToHostPath(
                std::u16string_view(imagePath, tarvos::platform::WideLength(imagePath)));
        } catch (const tarvos::platform::SystemError&) {
            Fail(RIZU_E_INVALID_ARGUMENT);
        }
        ChangeImagePassword(image, oldPassword, newPassword);
    }));
}
