#pragma once
// BulkCipher: the calling account's master key and the password checks of encrypted files.
//
// The master key is the master password as ZUZA_PasswordTranscodeA makes it (32 bytes), kept by
// KeyVault as its key 2 in the calling account's own key store; the account's random file key
// (KeyVault key 0, which wraps the second key slot of the account's files) is made with it and
// never changes afterwards, so files stay openable across master password changes.
//
// Passwords of the master-key calls are in the system ANSI code page; paths and file passwords
// are UTF-16 Windows paths and texts. Every call returns BC_OK or one of the statuses below.

#include <cstdint>

#ifdef __cplusplus
#define BC_EXTERN_C extern "C"
#else
#define BC_EXTERN_C
#endif
#define BC_API BC_EXTERN_C __attribute__((visibility("default")))

#define BC_OK 0
#define BC_E_INVALID_ARGUMENT 1  // null or empty text, null output
#define BC_E_NOT_MATCHED 2       // the password does not open the file / is not the master password
#define BC_E_NOT_ENCRYPTED 3     // the file is missing or not an encrypted file
#define BC_E_NO_MASTER_KEY 4     // the account has no master key yet
#define BC_E_KEY_STORE 5         // the key store could not be read or written
#define BC_E_UNEXPECTED 6

// Characters of the hint buffer BC_GetHint fills, its terminator included.
#define BC_HINT_CAPACITY 260

// BC_OK when the password opens the encrypted file (a plain encrypted file or a self-decrypting
// one); any other status means it does not.
BC_API int32_t BC_IsPswdCorrect(const char16_t* path, const char16_t* password);

// The file's password hint, cut to BC_HINT_CAPACITY - 1 characters and terminated; an empty text
// for a file without a hint.
BC_API int32_t BC_GetHint(const char16_t* path, char16_t* hint);

// *exists becomes 1 when the calling account has a master key, else 0.
BC_API int32_t BC_IsDefaultKeyExist(int32_t* exists);

// Makes the account's master key from a master password (replacing one made before) and its random
// file key when it has none yet.
BC_API int32_t BC_CreateMarsterAndRandomKey(const char* newPassword);

// Replaces the master key when current is the master password; the random file key stays.
BC_API int32_t BC_ChangeMarsterKey(const char* currentPassword, const char* newPassword);
