/*
 * Decides whether the dialog or the password provider accepts a password. A file password is
 * tested with BC_IsPswdCorrect on each listed file. The master password is transcoded and compared
 * with key 2 of the account's key store. With a file list, a master password counts only when
 * RandomKeyTest finds that the store's key 0 matches the first listed file. Each check that reads
 * the key store first selects the account's store through UseKeyStoreOf.
 */
#include "password_checks.h"

#include <openssl/crypto.h>

#include <array>

#include "bulkcipher/bulkcipher.h"
#include "ciphercore/ciphercore.h"
#include "ciphercore/status.h"
#include "keyvault/key_block.h"
#include "keyvault/keyvault.h"
#include "platform/secret.h"
#include "produtil/db_utility.h"
#include "produtil/product_utility.h"
#include "profile_paths.h"

namespace tarvos::authgate {
namespace {

using keyvault::KeyBlock;

// A wide password copy with room for the terminator CipherCore writes, wiped when it goes.
using PasswordBuffer = platform::SecretText<char16_t>;

// An account without a recorded profile gives no folder; the key store is then not switched, and
// the check reports it unusable.
bool UseKeyStoreOf(std::u16string_view accountSid) {
    const std::u16string folder = KeyStoreFolderOf(accountSid);
    if (folder.empty()) return false;
    RIZU_InitKeyStore(folder.c_str());
    return true;
}

// The password is copied once into a buffer that is wiped when it goes. The first file it opens
// wins, and an empty list refuses.
bool OpensAnyListedFile(const std::vector<std::u16string>& files, std::u16string_view password) {
    const PasswordBuffer typed(password);
    for (const std::u16string& file : files) {
        if (BC_IsPswdCorrect(file.c_str(), typed.c_str()) == BC_OK) return true;
    }
    return false;
}

std::u16string DefaultHint() {
    try {
        DBUtility database;
        // A missing table gives an empty hint rather than an error.
        if (!database.IsExist(u"DefPswdHint")) return {};
        return database.Execute_string(u"select PswdHint from DefPswdHint where SerialNo = '1';");
    } catch (const std::exception&) {
        return {};
    }
}

bool IsStoredWindowsPassword(std::u16string_view password) {
    try {
        DBUtility database;
        if (!database.IsExist(u"WinPassword")) return false;
        std::u16string stored = ProductUtility::ReadWindowsPassword();
        // Constant-time comparison of the UTF-16 units over equal lengths; an empty stored
        // password never matches.
        const bool equal =
            !stored.empty() && stored.size() == password.size() &&
            CRYPTO_memcmp(stored.data(), password.data(), stored.size() * sizeof(char16_t)) == 0;
        platform::WipeContents(stored);
        return equal;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// An empty password refuses before any key-store call. Both returned blocks are wrapped as
// keyLength bytes, and the transcoding is asked for keyLength bytes, so the final comparison
// covers matching lengths. An empty block on either side refuses.
bool IsMasterPassword(std::u16string_view accountSid, std::u16string_view password) {
    if (password.empty() || !UseKeyStoreOf(accountSid)) return false;
    uint32_t keyLength = 0;
    uint32_t error = 1;
    uint8_t* storedBlock = RIZU_GetKeyFromKeyStore(2, &keyLength, &error);
    const KeyBlock stored(storedBlock, keyLength);
    if (stored.size() == 0) return false;
    PasswordBuffer typed(password);
    uint32_t status = 0;
    uint8_t* transcodedBlock =
        ZUZA_PasswordTranscodeW(typed.data(), int32_t(typed.size()), int32_t(keyLength), &status);
    const KeyBlock transcoded(transcodedBlock, keyLength);
    if (transcoded.size() == 0) return false;
    return CRYPTO_memcmp(stored.data(), transcoded.data(), keyLength) == 0;
}

uint32_t RandomKeyTest(std::u16string_view path, std::u16string_view accountSid) {
    if (path.empty() || !UseKeyStoreOf(accountSid)) return kRandomKeyNoPath;
    uint32_t keyLength = 0;
    uint32_t error = 0;
    uint8_t* keyBlock = RIZU_GetKeyFromKeyStore(0, &keyLength, &error);
    const KeyBlock key(keyBlock, keyLength);
    if (error != 0 || key.size() == 0) return kRandomKeyNoKey;

    std::u16string file(path);
    // Text from a "?:?" marker on is cut off, so "C:\a.doc?:?x" checks "C:\a.doc". A marker at
    // position 0 is left in place.
    const size_t marker = file.find(u"?:?");
    if (marker != std::u16string::npos && marker > 0) file.resize(marker);

    uint8_t selfDecrypting = 0;
    // Only the flag it writes is used here, to choose between the self-extracting match check and
    // the plain one.
    ZUZA_CheckEncryptedFile_TRV(file.c_str(), &selfDecrypting);
    int32_t matched = 0;
    const uint32_t status =
        selfDecrypting != 0
            ? ZUZA_CheckRandomKeyMatched_NewSelfExtracting(file.c_str(), key.data(), &matched)
            : ZUZA_CheckRandomKeyMatched(file.c_str(), key.data(), &matched);
    // A failing check passes CipherCore's status through; otherwise the match flag alone decides
    // between ZUZA_OK and ZUZA_E_WRONG_KEY.
    if (status != 0) return status;
    return matched != 0 ? ZUZA_OK : ZUZA_E_WRONG_KEY;
}

PasswordVerdict CheckPassword(const AuthContext& context, const std::vector<std::u16string>& files,
                              std::u16string_view password) {
    // An empty password is refused, with the default file-password type.
    if (password.empty()) return {};
    if (!context.hasFileList) {
        return {IsMasterPassword(context.accountSid, password), kFilePassword};
    }
    if (OpensAnyListedFile(files, password)) return {true, kFilePassword};
    // For example, when no listed file opens with the password but it is the master password and
    // RandomKeyTest on the first file returns 0, the verdict is accepted with kMasterPassword.
    if (!files.empty() && IsMasterPassword(context.accountSid, password) &&
        RandomKeyTest(files.front(), context.accountSid) == 0) {
        return {true, kMasterPassword};
    }
    return {};
}

std::u16string FindHint(const AuthContext& context, const std::vector<std::u16string>& files) {
    if (!context.hasFileList) return DefaultHint();
    if (files.empty()) return {};
    // The zero-filled buffer of BC_HINT_CAPACITY units is read up to its first null.
    std::array<char16_t, BC_HINT_CAPACITY> hint{};
    if (BC_GetHint(files.front().c_str(), hint.data()) != BC_OK) return {};
    return std::u16string(hint.data());
}

int32_t VerifyProviderPassword(std::u16string_view password, std::u16string_view file) {
    if (password.empty()) return kProviderRefused;
    // The stored Windows password is tried first, so it is accepted even when no file is given.
    if (IsStoredWindowsPassword(password)) return 0;
    if (file.empty()) return kProviderRefused;
    const std::u16string path(file);
    const PasswordBuffer typed(password);
    return BC_IsPswdCorrect(path.c_str(), typed.c_str()) == BC_OK ? 0 : kProviderRefused;
}

}  // namespace tarvos::authgate
