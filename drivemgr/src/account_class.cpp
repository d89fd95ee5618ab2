/*
 * Classifies the calling account by asking the host environment yes/no questions in a fixed order.
 * Each question fills a flag and returns a status, and any status other than HT_OK raises
 * CSVXException instead of answering.
 */
#include "account_class.h"

#include "hostenv/hostenv.h"
#include "svx_exception.h"

namespace tarvos::drivemgr {
namespace {

bool Ask(int32_t (*query)(int32_t*)) {
    int32_t flag = 0;
    const int32_t status = query(&flag);
    if (status != HT_OK) throw CSVXException(kSvxGeneral, status);
    return flag != 0;
}

}  // namespace

// The order sets precedence: an account that is both built-in administrator and a Guests member
// classifies as administrator.
AccountClass ClassifyAccount() {
    if (Ask(HT_IsAdministrator)) return kAccountBuiltInAdministrator;
    if (Ask(HT_IsProtectedAdministratorsGroup)) return kAccountProtectedAdministrator;
    if (Ask(HT_IsGuestsGroup)) return kAccountGuest;
    return kAccountStandard;
}

bool IsGuestAccount() {
    return Ask(HT_IsGuestsGroup);
}

}  // namespace tarvos::drivemgr
