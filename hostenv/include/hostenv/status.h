#pragma once
// HostEnv status values: 0 for success, 3001-3010 for the settings store and the system queries,
// 3101-3104 for the password rules. Also the Windows families GetWinFamily answers.

#include <stdint.h>

enum HT_Status {
    HT_OK = 0,
    HT_E_GENERAL = 3001,    // any other system error
    HT_E_BUFFER = 3002,     // buffer too small (the needed size is reported), or out of memory
    HT_E_NOT_FOUND = 3004,  // file, path, key or value missing and no default
    HT_E_INVALID = 3007,    // invalid item or argument, or a path longer than 260 characters
    HT_E_ACCESS = 3009,     // access denied
    HT_E_RULE = 3010,       // the text breaks the item's rule (writes)

    HT_PW_TOO_SHORT = 3101,     // fewer than 4 characters
    HT_PW_TOO_LONG = 3102,      // more than 12 characters
    HT_PW_HIGH_BIT = 3103,      // a byte with its high bit set (ANSI form)
    HT_PW_NOT_PRINTABLE = 3104  // a character outside 32..126
};

// GetWinFamily's answers: the Windows version as major * 10 + minor, for the two it tells apart.
enum HT_WinFamily {
    HT_FAMILY_OTHER = 0,
    HT_FAMILY_XP = 51,     // Windows 5.1
    HT_FAMILY_VISTA = 60,  // Windows 6.0
};
