#pragma once
// KeyVault status values: the return values and error out-parameters of its exports.

#include <stdint.h>

enum RIZU_Status : uint32_t {
    RIZU_OK = 0,
    RIZU_E_INVALID_ARGUMENT = 1,  // null or out-of-range argument, unusable path
    RIZU_E_NOT_INITIALIZED = 2,   // RIZU_InitKeyStore was not called in this process
    RIZU_E_KEY_NOT_FOUND = 3,     // the store holds no key of that index (or no store exists)
    RIZU_E_STORE_DAMAGED = 4,     // bad magic, checksum or structure, or truncated
    RIZU_E_STORE_VERSION = 5,     // a store format newer than this library
    RIZU_E_STORE_FOREIGN = 6,     // owned by another account, or not a plain file
    RIZU_E_STORE_EXPOSED = 7,     // its mode lets the group or others in
    RIZU_E_IO = 8,                // a read, write or rename failed; the file is in use
    RIZU_E_MEMORY = 9,
    RIZU_E_CRYPTO = 10,       // the cryptography failed (no random bytes, cipher error)
    RIZU_E_SEALED_TEXT = 11,  // not text this account sealed, or changed since
    RIZU_E_WRONG_PASSWORD = 12,
    RIZU_E_IMAGE_DAMAGED = 13,  // missing, short or damaged Coffer header
    RIZU_E_IMAGE_VERSION = 14,  // a Coffer header newer than this library
    RIZU_E_UNEXPECTED = 99,
};
