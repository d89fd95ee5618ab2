#pragma once
// Group tests of the calling account.

#include "produtil/export.h"

class PRODUTIL_API WinPrivilegeUtility {
public:
    // Member of Guests.
    static bool IsGuestsGroup();
    // Member of the built-in local Administrators group.
    static bool IsBuildinLocalAdminGroup();
};
