// Exports: groups, the built-in Administrator, elevation, UAC and the session.

#include "account_queries.h"
#include "export_guard.h"
#include "hostenv/hostenv.h"
#include "platform/accounts.h"

using namespace tarvos::hostenv;

namespace {

// Shared shape of the flag queries. A null flag returns HT_E_INVALID before the query runs.
// Otherwise the query's boolean is written as 1 or 0, and any thrown failure becomes its status
// through GuardStatus, which leaves the flag untouched.
int32_t Answer(int32_t* flag, auto&& query) {
    if (flag == nullptr) return HT_E_INVALID;
    return GuardStatus([&] {
        *flag = query() ? 1 : 0;
        return HT_OK;
    });
}

}  // namespace

HT_API int32_t HT_IsRunningElevated(int32_t* flag) {
    return Answer(flag, IsRunningElevated);
}

HT_API int32_t HT_IsBuildinLocalAdminGroup(int32_t* flag) {
    return Answer(flag, [] { return IsInGroup(tarvos::platform::kSidAdministrators); });
}

HT_API int32_t HT_IsGuestsGroup(int32_t* flag) {
    return Answer(flag, IsGuest);
}

HT_API int32_t HT_IsInteractiveGroup(int32_t* flag) {
    return Answer(flag, [] { return IsInGroup(tarvos::platform::kSidInteractive); });
}

HT_API int32_t HT_IsServiceGroup(int32_t* flag) {
    return Answer(flag, [] { return IsInGroup(tarvos::platform::kSidService); });
}

HT_API int32_t HT_IsUsersGroup(int32_t* flag) {
    return Answer(flag, [] { return IsInGroup(tarvos::platform::kSidUsers); });
}

HT_API int32_t HT_IsAdministrator(int32_t* flag) {
    return Answer(flag, IsBuiltinAdministrator);
}

HT_API int32_t HT_IsProtectedAdministratorsGroup(int32_t* flag) {
    return Answer(flag, IsProtectedAdministrator);
}

HT_API int32_t IsUACEnable(int32_t* flag) {
    return Answer(flag, IsUacEnabled);
}

HT_API int32_t IsStandardUser(int32_t* flag) {
    if (flag == nullptr) return HT_E_INVALID;
    // Called outside GuardStatus; an empty optional from the lookup returns 1 and leaves the flag
    // as it was.
    const auto standard = IsStandardUserAccount();
    // The account lookup's own failure answer, not a status.
    if (!standard) return 1;
    *flag = *standard ? 1 : 0;
    return HT_OK;
}

// Answers 1 only for a standard user with UAC off; a non-standard user answers 0 without UAC being
// asked.
HT_API int32_t IsUACOffAndStandardUser(int32_t* flag) {
    if (flag == nullptr) return HT_E_INVALID;
    int32_t standard = 0;
    // Any non-zero result stops the chain and is returned as is. That includes the 1 that
    // IsStandardUser gives when its lookup fails, and the flag stays untouched.
    if (const int32_t status = IsStandardUser(&standard)) return status;
    if (standard == 0) {
        *flag = 0;
        return HT_OK;
    }
    int32_t uac = 0;
    if (const int32_t status = IsUACEnable(&uac)) return status;
    *flag = uac == 0 ? 1 : 0;
    return HT_OK;
}

// Same chain with membership of the local Administrators group in place of the standard-user test:
// a member answers 0, and a non-member answers 1 only when UAC reports off.
HT_API int32_t IsUACOffAndNotAdminUser(int32_t* flag) {
    if (flag == nullptr) return HT_E_INVALID;
    int32_t admin = 0;
    if (const int32_t status = HT_IsBuildinLocalAdminGroup(&admin)) return status;
    if (admin != 0) {
        *flag = 0;
        return HT_OK;
    }
    int32_t uac = 0;
    if (const int32_t status = IsUACEnable(&uac)) return status;
    *flag = uac == 0 ? 1 : 0;
    return HT_OK;
}

// Returns the answer itself rather than a status: 1 on the active console, and 0 otherwise or when
// the query throws.
HT_API int32_t HT_IsRunningOnPhysicalConsole(void) {
    return GuardAnswer(0, [] { return IsOnActiveConsole() ? 1 : 0; });
}
