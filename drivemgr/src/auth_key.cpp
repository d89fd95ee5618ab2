/*
 * Derives the Coffer's key from the account's stored Windows password. The password is read from
 * the product database, transcoded by the cipher library to kAuthKeyLength bytes and copied into
 * the caller's array, and the transcoded buffer is wiped before it is freed. A missing password or
 * a transcoding failure surfaces as CSVXException with code kSvxAuthKey.
 */
#include "auth_key.h"

#include <cstring>
#include <string>

#include "ciphercore/ciphercore.h"
#include "drive_log.h"
#include "logutil/secret.h"
#include "platform/secret.h"
#include "produtil/db_utility.h"
#include "produtil/product_utility.h"
#include "produtil/win_account_info_utility.h"
#include "svx_exception.h"

namespace tarvos::drivemgr {
namespace {

// Looks in the local database first, then, after logging, in the database of the current account's
// SID; true when either has the WinPassword table.
bool HasPasswordTable() {
    if (DBUtility().IsExist(u"WinPassword")) return true;
    LogLine("GetPassWordFromDB: try to server");
    return DBUtility(WinAccountInfoUtility::GetCurrentAccountSID()).IsExist(u"WinPassword");
}

// The stored Windows password into `out`; false when there is none.
bool GetPassWordFromDB(platform::SecretText<char16_t>& out) {
    try {
        if (!HasPasswordTable()) return false;
        std::u16string password = ProductUtility::ReadWindowsPassword();
        const logutil::ScopedSecret guard(password);
        out = platform::SecretText<char16_t>(std::move(password));  // wipes `password`
        // An empty stored password counts as none, so DeriveAuthKey fails rather than derive a key
        // from nothing.
        return !out.empty();
    } catch (const ExceptionUtility& e) {
        LogLine(std::string("GetPassWordFromDB failed: ") + e.what());
        return false;
    }
}

}  // namespace

void DeriveAuthKey(std::array<uint8_t, kAuthKeyLength>& key) {
    platform::SecretText<char16_t> password;
    if (!GetPassWordFromDB(password)) {
        LogLine("CPSDDevice::updatePSDAuthKey GetPassWordFromDB Failed");
        throw CSVXException(kSvxAuthKey, 0);
    }
    uint32_t status = 0;
    // The call reports failure through status and may still hand back a buffer, so the buffer is
    // freed on the failure path too.
    uint8_t* transcoded =
        ZUZA_PasswordTranscodeW(password.data(), int32_t(password.size()), kAuthKeyLength, &status);
    if (status != 0 || transcoded == nullptr) {
        LogLine("CPSDDevice::updatePSDAuthKey ZUZA_PasswordTranscode Failed, ErrorCode is " +
                std::to_string(status));
        if (transcoded != nullptr) ZUZA_FreeMemory(transcoded);
        throw CSVXException(kSvxAuthKey, int32_t(status));
    }
    // Only key.size() bytes are copied and wiped, the same length that was requested from the
    // transcoder.
    std::memcpy(key.data(), transcoded, key.size());
    platform::WipeMemory(transcoded, key.size());
    ZUZA_FreeMemory(transcoded);
}

}  // namespace tarvos::drivemgr
