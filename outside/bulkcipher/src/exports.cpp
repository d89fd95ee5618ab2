// The C exports of BulkCipher.dll.

#include <cstring>
#include <string_view>

#include "bulk_error.h"
#include "bulkcipher/bulkcipher.h"
#include "file_checks.h"
#include "master_key.h"

using tarvos::bulkcipher::Guard;

namespace {

// Null and empty texts count alike, so the exports refuse both with BC_E_INVALID_ARGUMENT before
// any file or key store is touched.
bool IsEmpty(const char16_t* text) {
    return text == nullptr || text[0] == u'\0';
}
bool IsEmpty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

}  // namespace

int32_t BC_IsPswdCorrect(const char16_t* path, const char16_t* password) {
    if (IsEmpty(path) || IsEmpty(password)) return BC_E_INVALID_ARGUMENT;
    // Guard turns a thrown BulkError into its status and anything else into BC_E_UNEXPECTED.
    return Guard([&] { return tarvos::bulkcipher::CheckFilePassword(path, password); });
}

int32_t BC_GetHint(const char16_t* path, char16_t* hint) {
    if (hint == nullptr) return BC_E_INVALID_ARGUMENT;
    // Cleared before the path check, so the caller's buffer holds a terminated text on every
    // return after the null check, failures included.
    hint[0] = u'\0';
    if (IsEmpty(path)) return BC_E_INVALID_ARGUMENT;
    return Guard([&] {
        std::u16string text = tarvos::bulkcipher::ReadHint(path);
        // A 300-unit hint is cut to 259 units; with the terminator it fills exactly
        // BC_HINT_CAPACITY (260) units.
        if (text.size() >= BC_HINT_CAPACITY) text.resize(BC_HINT_CAPACITY - 1);
        std::memcpy(hint, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        return BC_OK;
    });
}

int32_t BC_IsDefaultKeyExist(int32_t* exists) {
    if (exists == nullptr) return BC_E_INVALID_ARGUMENT;
    *exists = 0;
    return Guard([&] {
        *exists = tarvos::bulkcipher::HasMasterKey() ? 1 : 0;
        return BC_OK;
    });
}

int32_t BC_CreateMarsterAndRandomKey(const char* newPassword) {
    if (IsEmpty(newPassword)) return BC_E_INVALID_ARGUMENT;
    return Guard([&] {
        tarvos::bulkcipher::CreateMasterKey(newPassword);
        return BC_OK;
    });
}

int32_t BC_ChangeMarsterKey(const char* currentPassword, const char* newPassword) {
    if (IsEmpty(currentPassword) || IsEmpty(newPassword)) return BC_E_INVALID_ARGUMENT;
    return Guard([&] {
        tarvos::bulkcipher::ChangeMasterKey(currentPassword, newPassword);
        return BC_OK;
    });
}
