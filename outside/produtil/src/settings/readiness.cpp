/*
 * Reports whether set-up has finished for an account, from the bSetupDone DWORD of that account's
 * HKCU suite key as read by AccountDword. DoSetup writes that value as 1 for the calling account,
 * and Initial creates the calling account's folder and its Logs folder.
 */
#include "paths/account_folders.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "produtil/product_utility.h"
#include "settings/suite_settings.h"

namespace {

// HKCU "Software\Qarnco Tarvos" bSetupDone is 1 once the set-up wizard has finished for the
// account.
constexpr std::u16string_view kSetupDone = u"bSetupDone";

// An unreadable hive or key gives kNotUsable. A missing key or value, or any value other than 1,
// gives kSetupNotRun.
int ReadinessOf(const std::string& sid) {
    const auto read = produtil::AccountDword(sid, kSetupDone);
    if (!read.readable) return ProductUtility::kNotUsable;
    return read.value == 1u ? ProductUtility::kReady : ProductUtility::kSetupNotRun;
}

}  // namespace

int ProductUtility::IsReady(int /*flag*/) {
    return ReadinessOf(std::string());
}

int ProductUtility::IsReady(const char16_t* accountSid) {
    if (accountSid == nullptr) return kNotUsable;
    return IsReady(std::u16string_view(accountSid));
}

int ProductUtility::IsReady(std::u16string_view accountSid) {
    const std::string sid = tarvos::platform::WideToUtf8(accountSid);
    try {
        // The caller's own SID is read as the empty SID, so its own HKCU is used without
        // repointing the thread. An unknown SID is refused before any hive is touched.
        if (sid == tarvos::platform::CurrentAccount().sid) return ReadinessOf(std::string());
        if (!tarvos::platform::AccountBySid(sid)) return kNotUsable;
    } catch (const std::exception&) {
        return kNotUsable;
    }
    return ReadinessOf(sid);
}

bool ProductUtility::Initial() {
    try {
        const auto account = tarvos::platform::CurrentAccount();
        produtil::EnsureAccountFolder(account);
        produtil::EnsureAccountFolder(account, u"Logs");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ProductUtility::DoSetup() {
    try {
        produtil::SetUserDword(kSetupDone, 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
