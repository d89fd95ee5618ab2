#include "file_checks.h"

#include <algorithm>
#include <array>

#include "bulk_error.h"
#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "platform/secret.h"

namespace tarvos::bulkcipher {
namespace {

// Hint bytes a record may carry (1036) as UTF-16 units, with room for a terminator.
constexpr size_t kRecordHintUnits = 520;

}  // namespace

int32_t CheckFilePassword(const char16_t* path, std::u16string_view password) {
    const platform::SecretText<char16_t> copy(password);  // wiped when it goes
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
