#pragma once
// CipherCore status values.

#include <stdint.h>

enum ZUZA_Status : uint32_t {
    ZUZA_OK = 0,
    ZUZA_E_OPEN = 1,        // a file could not be opened or created; password not transcodable
    ZUZA_E_READ = 2,        // missing file, short or failed read, null argument of a probe
    ZUZA_E_WRITE = 3,       // a write failed or came back short
    ZUZA_E_MEMORY = 5,      // allocation or character-set conversion failed
    ZUZA_E_NULL_BLOCK = 6,  // ZUZA_FreeMemory(null)
    ZUZA_E_EXISTS = 10,     // the destination exists
    ZUZA_E_PATH_TOO_LONG = 11,
    ZUZA_E_NO_SPACE = 12,    // the source is not smaller than the free space
    ZUZA_E_FREE_SPACE = 13,  // free space could not be queried
    ZUZA_E_NULL_PASSWORD = 1002,
    ZUZA_E_PASSWORD_LENGTH = 1003,
    ZUZA_E_KEY_LENGTH = 1004,
    ZUZA_E_DIGEST = 1005,
    ZUZA_E_CIPHER_NAME = 1006,
    ZUZA_E_TOO_LARGE_FOR_SFX = 1007,
    ZUZA_E_ENCRYPT_STEP = 1201,
    ZUZA_E_DECRYPT_STEP = 1202,
    ZUZA_E_WRONG_KEY = 1301,
    ZUZA_E_NO_SHA1 = 1302,
    ZUZA_E_ENCRYPT = 1303,
    ZUZA_E_DECRYPT = 1304,
    ZUZA_E_STUB = 1305,
    ZUZA_E_KIND = 1306,
    ZUZA_E_NO_MARKER = 1307,
    ZUZA_E_NAME_LENGTH = 1308,
    ZUZA_E_NAME = 1309,
    ZUZA_E_KEY_LENGTH_FIELD = 1310,
    ZUZA_E_KEY_CHECK_FIELD = 1311,
    ZUZA_E_WRONG_PASSWORD = 1313,
    ZUZA_E_DATA_DIGEST = 1314,
    ZUZA_E_RANDOM = 1401,
    ZUZA_E_ATTRIBUTES = 1501,
    ZUZA_E_NULL_INPUT = 1601,
    ZUZA_E_BLOCK_ENCRYPT = 1602,
    ZUZA_E_BLOCK_DIGEST = 1603,
    ZUZA_E_ALGORITHM = 1701,
    ZUZA_E_CANCELLED = 1702,
    ZUZA_E_ACCESS_DENIED = 1703,
    ZUZA_E_CHECK_KEY_LENGTH = 2002,
    ZUZA_E_CHECK_UNWRAP = 2009,
    ZUZA_E_CHECK_NO_MARKER = 2013,
    ZUZA_E_CHECK_KEY_CHECK = 2016,
    ZUZA_E_CHECK_NAME = 2017,
    ZUZA_E_CHECK_DIGEST = 2018,
};
