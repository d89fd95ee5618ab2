#pragma once
// KeyVault: the suite's per-user key store, sealing of short texts to the account, and the
// password change of a Coffer image.
//
// Blocks returned by RIZU_GetKeyFromKeyStore belong to the caller until handed to RIZU_FreeMemory,
// which also frees blocks returned by CipherCore (both come from the C runtime's heap). Wide
// strings are UTF-16 Windows paths (or absolute host paths); "A" strings and passwords are in the
// system ANSI code page. Status values are listed in keyvault/status.h.

#include <stdint.h>

#include "keyvault/status.h"

#ifdef __cplusplus
#define RIZU_EXTERN_C extern "C"
#else
#define RIZU_EXTERN_C
#include <uchar.h>
#endif

#define RIZU_API RIZU_EXTERN_C __attribute__((visibility("default")))

// Key indexes of the store.
#define RIZU_KEY_PERSONAL_FILE 0    // 32 random bytes, made on first use
#define RIZU_KEY_MASTER_PASSWORD 2  // the master password's transcoded key (16, 24 or 32 bytes)

// Remembers the key-store folder for the process (e.g. "<local app data>\Qarnco\Tarvos\Data\").
RIZU_API int32_t RIZU_InitKeyStore(const char16_t* folder);

// The key of an index as a fresh block; null with *error set when there is none or the store is
// refused. *keyLength and *error are set to 0 first.
RIZU_API uint8_t* RIZU_GetKeyFromKeyStore(int32_t index, uint32_t* keyLength, uint32_t* error);

RIZU_API int32_t RIZU_FreeMemory(void* block);

// 0 when the image's password was changed (only its header is re-keyed); the image is unchanged
// otherwise.
RIZU_API int32_t RIZU_ChangePasswordOfPSDW(const char16_t* imagePath, const char* oldPassword,
                                           const char* newPassword);

// 0 when the password is the master password; non-zero otherwise, also when none is set.
RIZU_API int32_t RIZU_CheckPasswordA(const char* password, int32_t length, int32_t reserved);

// mode 1 seals text to the calling account, mode 0 unseals. A negative length means the text is
// zero-terminated. The result is printable text owned by the library and valid until the calling
// thread's next call; null with *error set on failure.
RIZU_API const char* RIZU_SealData(const char* text, int32_t length, int32_t mode, uint32_t* error);
