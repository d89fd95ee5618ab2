#pragma once
// The Windows version the machine behaves as, as one number (the machine setting "winver"):
//
//   winver   5.0  5.1  5.2  6.0  6.1  6.2  6.3  10.0 (and later)
//   number    7    8    8    9   10   11   12   13
//
// Below 9 the older profile layout applies ("Local Settings\Application Data") and, 8 above all,
// only members of the built-in Administrators group may set the product up (there is no
// elevation). A version older than 5.0 gives 6.

#include "produtil/export.h"

class PRODUTIL_API WinOSInfoUtility {
public:
    static int GetVersion();
};
