#pragma once
// The class of the calling account, as the Coffer sees it.

#include <cstdint>

namespace tarvos::drivemgr {

enum AccountClass : int32_t {
    kAccountBuiltInAdministrator = 0,
    kAccountProtectedAdministrator = 2,
    kAccountStandard = 3,
    kAccountGuest = 4,
};

// Raises CSVXException when a query fails.
AccountClass ClassifyAccount();
// True for a member of Guests; raises CSVXException when the query fails.
bool IsGuestAccount();

}  // namespace tarvos::drivemgr
