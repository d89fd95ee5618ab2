// Exports: encrypted files, self-decrypting files and file locks.

#include "ciphercore/ciphercore.h"
#include "file_operations.h"
#include "platform/text.h"

using namespace tarvos::ciphercore;

namespace {

// Gathers the export arguments, in order, into one EncryptRequest so that every encrypting export
// shares EncryptFile. The exports differ only in the Joining value they pass.
uint32_t Encrypt(const char16_t* source, const char16_t* hint, const char16_t* destination,
                 const uint8_t* firstKey, const uint8_t* secondKey, int32_t keyLength,
                 Joining joining, ZUZA_ProgressFn progress, const char16_t* stub) {
    return EncryptFile(EncryptRequest{source, hint, destination, firstKey, secondKey, keyLength,
                                      joining, progress, stub});
}

// The decrypting counterpart: the plain exports pass fromResource as false and the
// _NewSelfExtracting export passes true.
uint32_t Decrypt(const char16_t* source, const char16_t* folder, const uint8_t* key,
                 const uint8_t* secondSlotKey, int32_t secondSlotKeyLength, char16_t* outputPath,
                 uint8_t* usedSecondSlot, ZUZA_ProgressFn progress, bool fromResource) {
    return DecryptFile(DecryptRequest{source, folder, key, secondSlotKey, secondSlotKeyLength,
                                      outputPath, usedSecondSlot, progress, fromResource});
}

// A null ANSI path becomes an empty wide string instead of reaching AnsiToWide.
std::u16string FromAnsi(const char* path) {
    return path == nullptr ? std::u16string() : tarvos::platform::AnsiToWide(path);
}

}  // namespace

// Any non-zero selfDecrypting selects Joining::kAppended, and zero selects Joining::kNone. The
// keys and keyLength are passed on as given, so any checks on them happen in EncryptFile.
ZUZA_API uint32_t ZUZA_DualPasswordFileEncryptA(const char16_t* source, const char16_t* hint,
                                                const char16_t* destination,
                                                const uint8_t* firstKey, const uint8_t* secondKey,
                                                int32_t keyLength, uint8_t selfDecrypting,
                                                ZUZA_ProgressFn progress, const char16_t* stub) {
    return Encrypt(source, hint, destination, firstKey, secondKey, keyLength,
                   selfDecrypting != 0 ? Joining::kAppended : Joining::kNone, progress, stub);
}

// Takes the same char16_t arguments as the A export and forwards them unchanged, so both names
// behave alike.
ZUZA_API uint32_t ZUZA_DualPasswordFileEncryptW(const char16_t* source, const char16_t* hint,
                                                const char16_t* destination,
                                                const uint8_t* firstKey, const uint8_t* secondKey,
                                                int32_t keyLength, uint8_t selfDecrypting,
                                                ZUZA_ProgressFn progress, const char16_t* stub) {
    return ZUZA_DualPasswordFileEncryptA(source, hint, destination, firstKey, secondKey, keyLength,
                                         selfDecrypting, progress, stub);
}

// Passes fromResource as false. The W form below forwards here with identical arguments.
ZUZA_API uint32_t ZUZA_DualPasswordFileDecryptA(const char16_t* source, const char16_t* folder,
                                                const uint8_t* key, const uint8_t* secondSlotKey,
                                                int32_t secondSlotKeyLength, char16_t* outputPath,
                                                uint8_t* usedSecondSlot, ZUZA_ProgressFn progress) {
    return Decrypt(source, folder, key, secondSlotKey, secondSlotKeyLength, outputPath,
                   usedSecondSlot, progress, false);
}

ZUZA_API uint32_t ZUZA_DualPasswordFileDecryptW(const char16_t* source, const char16_t* folder,
                                                const uint8_t* key, const uint8_t* secondSlotKey,
                                                int32_t secondSlotKeyLength, char16_t* outputPath,
                                                uint8_t* usedSecondSlot, ZUZA_ProgressFn progress) {
    return ZUZA_DualPasswordFileDecryptA(source, folder, key, secondSlotKey, secondSlotKeyLength,
                                         outputPath, usedSecondSlot, progress);
}

// A null path answers 0 at once. Otherwise the path is widened from the ANSI code page and checked
// like the W form, with the result mapped to 1 or 0.
ZUZA_API int32_t ZUZA_CheckEncryptedFileA(const char* path) {
    if (path == nullptr) return 0;
    const std::u16string wide = FromAnsi(path);
    return IsEncryptedFile(wide.c_str()) ? 1 : 0;
}

// Unlike the A form, this does no null check of its own; the pointer goes straight to
// IsEncryptedFile.
ZUZA_API int32_t ZUZA_CheckEncryptedFileW(const char16_t* path) {
    return IsEncryptedFile(path) ? 1 : 0;
}

// The trailing false selects the plain layout; ZUZA_CheckKeyMatched_NewSelfExtracting calls the
// same CheckPassword with true.
ZUZA_API uint32_t ZUZA_CheckKeyMatched(const char16_t* path, const char16_t* password,
                                       int32_t* matched) {
    return CheckPassword(path, password, matched, false);
}

// Takes the second-slot key as raw bytes, where ZUZA_CheckKeyMatched takes the password text.
ZUZA_API uint32_t ZUZA_CheckRandomKeyMatched(const char16_t* path, const uint8_t* key,
                                             int32_t* matched) {
    return CheckSecondSlotKey(path, key, matched, false);
}

// No buffer length is passed, so ReadHint alone decides how much it writes into hintBuffer.
ZUZA_API uint32_t ZUZA_GetHintFromFile(const char16_t* path, char16_t* hintBuffer) {
    return ReadHint(path, hintBuffer, false);
}

ZUZA_API uint32_t ZUZA_DualPasswordFileEncrypt_NewSelfExtracting(
    const char16_t* source, const char16_t* hint, const char16_t* destination,
    const uint8_t* firstKey, const uint8_t* secondKey, int32_t keyLength, ZUZA_ProgressFn progress,
    const char16_t* stub) {
    // Takes the same keys as the dual-password encrypt exports, but has no selfDecrypting flag and
    // always passes Joining::kResource.
    return Encrypt(source, hint, destination, firstKey, secondKey, keyLength, Joining::kResource,
                   progress, stub);
}

ZUZA_API uint32_t ZUZA_DualPasswordFileDecrypt_NewSelfExtracting(
    const char16_t* source, const char16_t* folder, const uint8_t* key,
    const uint8_t* secondSlotKey, int32_t secondSlotKeyLength, char16_t* outputPath,
    uint8_t* usedSecondSlot, ZUZA_ProgressFn progress) {
    // Pairs with the export above by passing fromResource as true to the same DecryptFile.
    return Decrypt(source, folder, key, secondSlotKey, secondSlotKeyLength, outputPath,
                   usedSecondSlot, progress, true);
}

ZUZA_API int32_t ZUZA_CheckEncryptedFile_TRV(const char16_t* path, uint8_t* isSelfDecrypting) {
    // isSelfDecrypting is handed on as an out-parameter, and the bool result becomes 1 or 0.
    return IsResourceSelfDecrypting(path, isSelfDecrypting) ? 1 : 0;
}

ZUZA_API int32_t ZUZA_CheckSelfExtractEncryptedFile(const char16_t* path) {
    // Maps IsAppendedSelfDecrypting's result to 1 or 0; unlike the _TRV check it fills no
    // out-parameter.
    return IsAppendedSelfDecrypting(path) ? 1 : 0;
}

ZUZA_API uint32_t ZUZA_CheckKeyMatched_NewSelfExtracting(const char16_t* path,
                                                         const char16_t* password,
                                                         int32_t* matched) {
    // The same check as ZUZA_CheckKeyMatched, with true as the last argument.
    return CheckPassword(path, password, matched, true);
}

ZUZA_API uint32_t ZUZA_CheckRandomKeyMatched_NewSelfExtracting(const char16_t* path,
                                                               const uint8_t* key,
                                                               int32_t* matched) {
    // The same check as ZUZA_CheckRandomKeyMatched, with true as the last argument.
    return CheckSecondSlotKey(path, key, matched, true);
}

ZUZA_API uint32_t ZUZA_GetHintFromFile_NewSelfExtracting(const char16_t* path,
                                                         char16_t* hintBuffer) {
    // The same as ZUZA_GetHintFromFile, with true as the last argument; the buffer rule is the
    // same.
    return ReadHint(path, hintBuffer, true);
}

// Both lock exports take char16_t paths and call LockFile in the same way.
ZUZA_API uint32_t ZUZA_LockFileA(const char16_t* path) {
    return LockFile(path);
}

ZUZA_API uint32_t ZUZA_LockFileW(const char16_t* path) {
    return LockFile(path);
}

// Mirrors ZUZA_CheckEncryptedFileA: a null path answers 0, otherwise the ANSI path is widened
// before the check.
ZUZA_API int32_t ZUZA_CheckLockedFileA(const char* path) {
    if (path == nullptr) return 0;
    const std::u16string wide = FromAnsi(path);
    return IsLockedFile(wide.c_str()) ? 1 : 0;
}

// No null check here; the pointer is passed straight to IsLockedFile.
ZUZA_API int32_t ZUZA_CheckLockedFileW(const char16_t* path) {
    return IsLockedFile(path) ? 1 : 0;
}
