#include "file_checks.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>

#include "bulk_error.h"
#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"

namespace tarvos::bulkcipher {
namespace {

// Hint bytes a record may carry (1036) as UTF-16 units, with room for a terminator.
constexpr size_t kRecordHintUnits = 520;

// Wipes a copy of a password when it goes.
class PasswordCopy {
public:
    explicit PasswordCopy(std::u16string_view password) : text_(password) {}
    ~PasswordCopy() { OPENSSL_cleanse(text_.data(), text_.size() * sizeof(char16_t)); }
    PasswordCopy(const PasswordCopy&) = delete;
    PasswordCopy& operator=(const PasswordCopy&) = delete;
    const char16_t* c_str() const { return text_.c_str(); }

private:
    std::u16string text_;
};

}  // namespace

int32_t CheckFilePassword(const char16_t* path, std::u16string_view password) {
    const PasswordCopy copy(password);
    int32_t matched = 0;
    // Hands a file without a payload resource on to the plain-file check.
    const uint32_t status = ZUZA_CheckKeyMatched_NewSelfExtracting(path, copy.c_str(), &matched);
    if (status == ZUZA_OK) return matched != 0 ? BC_OK : BC_E_NOT_MATCHED;
    return status == ZUZA_E_WRONG_KEY ? BC_E_NOT_MATCHED : BC_E_NOT_ENCRYPTED;
}

std::u16string ReadHint(const char16_t* path) {
    std::array<char16_t, kRecordHintUnits> buffer{};
    if (ZUZA_GetHintFromFile_NewSelfExtracting(path, buffer.data()) != ZUZA_OK) {
        Fail(BC_E_NOT_ENCRYPTED);
    }
    const auto end = std::find(buffer.begin(), buffer.end() - 1, u'\0');
    return std::u16string(buffer.begin(), end);
}

}  // namespace tarvos::bulkcipher
