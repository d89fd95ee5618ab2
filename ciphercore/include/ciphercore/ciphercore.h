/*
 * Declares CipherCore's exported C functions, each marked ZUZA_API so it has C linkage and default
 * symbol visibility whether included from C or C++. A caller derives a key block with
 * ZUZA_PasswordTranscodeA/W or ZUZA_GenSymmetricKeyA/W, passes it as a key to the file, string and
 * text-block functions, then frees it with ZUZA_FreeMemory. Functions that return a block report
 * failure through a status out-parameter, while the file functions return the status itself. Long
 * file operations take a progress callback that can cancel them.
 */
#pragma once
// CipherCore: the suite's password cryptography and encrypted-file formats, as a C interface.
//
// Every block a function returns belongs to the caller until it is handed to ZUZA_FreeMemory.
// Status values are listed in ciphercore/status.h. Paths are UTF-16 Windows paths (or absolute host
// paths); "A" passwords are in the system ANSI code page.

#include <stdint.h>

#ifdef __cplusplus
// In C++ the declarations get C linkage, so the exported names stay unmangled. C has no extern "C"
// and takes char16_t from uchar.h, which C++ has built in.
#define ZUZA_EXTERN_C extern "C"
#else
#define ZUZA_EXTERN_C
#include <uchar.h>
#endif

// Default visibility keeps each function exported even when the library is built with hidden
// visibility under GCC or Clang.
#define ZUZA_API ZUZA_EXTERN_C __attribute__((visibility("default")))

// Progress callback: called with a percentage; returning 1 cancels the operation (status 1702).
typedef int32_t (*ZUZA_ProgressFn)(int32_t percent);

// Filled by ZUZA_PasswordEncryptTextBlockStrat.
typedef struct ZUZA_CTX {
    uint32_t keyLength;
    uint32_t mode;
    uint32_t outputEncoding;
} ZUZA_CTX;

// Key derivation, random keys, digests.
ZUZA_API int32_t ZUZA_FreeMemory(void* block);
// The A and W forms share one signature, and keyLength is passed by pointer.
ZUZA_API uint8_t* ZUZA_GenSymmetricKeyA(const uint32_t* keyLength, int32_t reserved,
                                        uint32_t* status);
ZUZA_API uint8_t* ZUZA_GenSymmetricKeyW(const uint32_t* keyLength, int32_t reserved,
                                        uint32_t* status);
// Unlike the W form, the password here is const, so no terminator is written into it.
ZUZA_API uint8_t* ZUZA_PasswordTranscodeA(const char* password, int32_t passwordLength,
                                          int32_t keyLength, uint32_t* status);
// Writes a terminator at password[passwordLength]: the buffer must hold passwordLength + 1 units.
ZUZA_API uint8_t* ZUZA_PasswordTranscodeW(char16_t* password, int32_t passwordLength,
                                          int32_t keyLength, uint32_t* status);
// algorithm 0: MD5 (first 16 bytes of the 20-byte block), 1: SHA-1.
ZUZA_API uint8_t* ZUZA_HashData(const uint8_t* data, uint32_t length, int32_t algorithm,
                                int32_t reserved, uint32_t* status);

// Encrypted files.
ZUZA_API uint32_t ZUZA_DualPasswordFileEncryptA(const char16_t* sourcePath, const char16_t* hint,
                                                const char16_t* destinationPath,
                                                const uint8_t* firstKey, const uint8_t* secondKey,
                                                int32_t keyLength, uint8_t selfDecrypting,
                                                ZUZA_ProgressFn progress, const char16_t* stubPath);
// The benchmark calls this for a plain encrypted file with a null hint, a null stubPath and
// selfDecrypting 0, passing the same block as both keys.
ZUZA_API uint32_t ZUZA_DualPasswordFileEncryptW(const char16_t* sourcePath, const char16_t* hint,
                                                const char16_t* destinationPath,
                                                const uint8_t* firstKey, const uint8_t* secondKey,
                                                int32_t keyLength, uint8_t selfDecrypting,
                                                ZUZA_ProgressFn progress, const char16_t* stubPath);
// outputPath receives the decrypted file's path: room for 260 units.
ZUZA_API uint32_t ZUZA_DualPasswordFileDecryptA(const char16_t* sourcePath,
                                                const char16_t* destinationDirectory,
                                                const uint8_t* key, const uint8_t* secondSlotKey,
                                                int32_t secondSlotKeyLength, char16_t* outputPath,
                                                uint8_t* usedSecondSlot, ZUZA_ProgressFn progress);
ZUZA_API uint32_t ZUZA_DualPasswordFileDecryptW(const char16_t* sourcePath,
                                                const char16_t* destinationDirectory,
                                                const uint8_t* key, const uint8_t* secondSlotKey,
                                                int32_t secondSlotKeyLength, char16_t* outputPath,
                                                uint8_t* usedSecondSlot, ZUZA_ProgressFn progress);
// The A form takes a narrow char path, while the other A file functions take UTF-16 paths; the
// result comes back as the return value, not as a status.
ZUZA_API int32_t ZUZA_CheckEncryptedFileA(const char* path);
ZUZA_API int32_t ZUZA_CheckEncryptedFileW(const char16_t* path);
// Takes the password text, while ZUZA_CheckRandomKeyMatched takes a key block; both return a
// status and report the match through matched.
ZUZA_API uint32_t ZUZA_CheckKeyMatched(const char16_t* path, const char16_t* password,
                                       int32_t* matched);
ZUZA_API uint32_t ZUZA_CheckRandomKeyMatched(const char16_t* path, const uint8_t* key,
                                             int32_t* matched);
// hintBuffer receives the hint's bytes (at most 1036) without a terminator.
ZUZA_API uint32_t ZUZA_GetHintFromFile(const char16_t* path, char16_t* hintBuffer);

// Self-decrypting executables (payload as the stub's resource).
ZUZA_API uint32_t ZUZA_DualPasswordFileEncrypt_NewSelfExtracting(
    const char16_t* sourcePath, const char16_t* hint, const char16_t* destinationPath,
    const uint8_t* firstKey, const uint8_t* secondKey, int32_t keyLength, ZUZA_ProgressFn progress,
    const char16_t* stubPath);
// Takes the same arguments as ZUZA_DualPasswordFileDecryptW, for files whose payload sits in the
// stub's resource.
ZUZA_API uint32_t ZUZA_DualPasswordFileDecrypt_NewSelfExtracting(
    const char16_t* sourcePath, const char16_t* destinationDirectory, const uint8_t* key,
    const uint8_t* secondSlotKey, int32_t secondSlotKeyLength, char16_t* outputPath,
    uint8_t* usedSecondSlot, ZUZA_ProgressFn progress);
// Answers through both the return value and isSelfDecrypting.
ZUZA_API int32_t ZUZA_CheckEncryptedFile_TRV(const char16_t* path, uint8_t* isSelfDecrypting);
ZUZA_API int32_t ZUZA_CheckSelfExtractEncryptedFile(const char16_t* path);
ZUZA_API uint32_t ZUZA_CheckKeyMatched_NewSelfExtracting(const char16_t* path,
                                                         const char16_t* password,
                                                         int32_t* matched);
ZUZA_API uint32_t ZUZA_CheckRandomKeyMatched_NewSelfExtracting(const char16_t* path,
                                                               const uint8_t* key,
                                                               int32_t* matched);
ZUZA_API uint32_t ZUZA_GetHintFromFile_NewSelfExtracting(const char16_t* path,
                                                         char16_t* hintBuffer);

// Strings and text blocks. Encodings: 0 raw, 1 Base64 (URL-safe alphabet), 2 lowercase hex.
// Modes: 0 ECB, 1 CFB, 2 CBC, 3 OFB.
ZUZA_API uint8_t* ZUZA_PasswordEncryptStringA(const uint8_t* data, uint32_t length,
                                              const uint8_t* key, int32_t keyLength,
                                              uint32_t* outputLength, int32_t mode,
                                              const uint8_t* iv, int32_t outputEncoding,
                                              uint32_t* status);
// The parameter order differs from ZUZA_PasswordEncryptStringA: here inputEncoding comes before
// mode and iv, while the encrypt form puts its encoding after them. ECB, mode 0, uses no IV.
ZUZA_API uint8_t* ZUZA_PasswordDecryptStringA(const uint8_t* data, uint32_t length,
                                              const uint8_t* key, int32_t keyLength,
                                              uint32_t* outputLength, int32_t inputEncoding,
                                              int32_t mode, const uint8_t* iv,
                                              int32_t outputEncoding, uint32_t* status);
ZUZA_API char* ZUZA_Base64Encode(const uint8_t* data, uint32_t length, uint32_t* outputLength,
                                 uint32_t* status);
ZUZA_API uint8_t* ZUZA_Base64Decode(const char* text, uint32_t length, uint32_t* outputLength,
                                    uint32_t* status);
// count is in UTF-16 units, not bytes, and the result is UTF-16 text.
ZUZA_API char16_t* ZUZA_Base64EncodeW(const char16_t* units, uint32_t count, uint32_t* outputLength,
                                      uint32_t* status);
// Encryption takes a derived key block and its length, while ZUZA_PasswordDecryptTextBlock and
// ZUZA_CheckEncryptedTextBlock take the password text and its length.
ZUZA_API uint8_t* ZUZA_PasswordEncryptTextBlock(const uint8_t* data, uint32_t length,
                                                const uint8_t* passwordKey, int32_t keyLength,
                                                uint32_t* outputLength, int32_t mode,
                                                const uint8_t* iv, int32_t outputEncoding,
                                                uint32_t* status);
// The same as ZUZA_PasswordEncryptTextBlock, and it also fills context.
ZUZA_API uint8_t* ZUZA_PasswordEncryptTextBlockStrat(const uint8_t* data, uint32_t length,
                                                     const uint8_t* passwordKey, int32_t keyLength,
                                                     uint32_t* outputLength, int32_t mode,
                                                     const uint8_t* iv, int32_t outputEncoding,
                                                     ZUZA_CTX* context, uint32_t* status);
ZUZA_API uint8_t* ZUZA_PasswordDecryptTextBlock(const uint8_t* block, uint32_t blockLength,
                                                const char* password, int32_t passwordLength,
                                                uint32_t* outputLength, int32_t mode,
                                                int32_t inputEncoding, int32_t reserved,
                                                int32_t outputEncoding, uint32_t* status);
// Unlike the decrypt form it has no outputEncoding, and it adds the keyOnly flag; the result comes
// back as the return value with a status beside it.
ZUZA_API int32_t ZUZA_CheckEncryptedTextBlock(const uint8_t* block, uint32_t blockLength,
                                              const char* password, int32_t passwordLength,
                                              int32_t mode, int32_t inputEncoding, int32_t reserved,
                                              uint32_t* status, int32_t keyOnly);

// File locks: after a lock only the second key slot opens the file.
ZUZA_API uint32_t ZUZA_LockFileA(const char16_t* path);
ZUZA_API uint32_t ZUZA_LockFileW(const char16_t* path);
// The A form takes a narrow char path, while ZUZA_LockFileA takes UTF-16.
ZUZA_API int32_t ZUZA_CheckLockedFileA(const char* path);
ZUZA_API int32_t ZUZA_CheckLockedFileW(const char16_t* path);
