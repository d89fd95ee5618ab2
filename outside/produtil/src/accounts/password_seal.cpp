/*
 * Seals and unseals the stored password through the process's key store. When the process has not
 * chosen a store, the calling account's own store under its product data folder is chosen first.
 * Both directions run through one transform that differs only by mode. Every key-store failure is
 * raised as ExceptionUtility with its code moved above kKeyVaultErrorBase, so it is told apart
 * from a system code. The Wipe overloads overwrite a secret's bytes before emptying the string.
 */
#include "accounts/password_seal.h"

#include <climits>

#include "keyvault/key_store.h"
#include "keyvault/keyvault.h"
#include "paths/account_folders.h"
#include "platform/accounts.h"
#include "platform/secret.h"
#include "produtil/exception_utility.h"

namespace produtil {
namespace {

// The mode argument of the seal call: 1 seals and 0 unseals; Transform also uses it to choose its
// error text.
constexpr int32_t kSeal = 1;
constexpr int32_t kUnseal = 0;
// KeyVault's errors are reported in their own range above the system codes.
constexpr uint32_t kKeyVaultErrorBase = 0x20000000;

// Sealing uses the key store of the process; a process that has not chosen one gets the calling
// account's ("<product data folder>Data\").
void EnsureKeyStoreChosen() {
    std::u16string folder;
    // A store that is already chosen with a non-empty folder is left as it is; only otherwise is
    // the account's folder made and its store opened.
    if (tarvos::keyvault::KeyStoreFolder(folder) == RIZU_OK && !folder.empty()) return;
    const auto account = tarvos::platform::CurrentAccount();
    // The Data subfolder has to exist before the store can be opened in it.
    EnsureAccountFolder(account, u"Data");
    const std::u16string ours = ProductDataFolder(account) + u"Data\\";
    const int32_t status = RIZU_InitKeyStore(ours.c_str());
    if (status != RIZU_OK) {
        throw ExceptionUtility(kKeyVaultErrorBase + uint32_t(status), "cannot open the key store");
    }
}

std::string Transform(std::string_view text, int32_t mode) {
    EnsureKeyStoreChosen();
    // The length is passed as int32_t, so text longer than INT32_MAX bytes is refused before the
    // cast could wrap to a negative length.
    if (text.size() > size_t(INT32_MAX)) {
        throw ExceptionUtility(kKeyVaultErrorBase + RIZU_E_INVALID_ARGUMENT,
                               "text too long to seal");
    }
    uint32_t error = 0;
    const char* result = RIZU_SealData(text.data(), int32_t(text.size()), mode, &error);
    // A null result means failure, and error then holds the store's own code; for example, a store
    // code of 3 is raised as 0x20000003.
    if (result == nullptr) {
        throw ExceptionUtility(kKeyVaultErrorBase + error,
                               mode == kSeal ? "cannot seal the stored password"
                                             : "cannot unseal the stored password");
    }
    return std::string(result);
}

}  // namespace

std::string SealForAccount(std::string_view plain) {
    return Transform(plain, kSeal);
}

std::string UnsealForAccount(std::string_view sealed) {
    return Transform(sealed, kUnseal);
}

// Clearing after the wipe leaves the string empty, so no caller sees the overwritten bytes as if
// they were a value.
void Wipe(std::string& text) {
    tarvos::platform::WipeContents(text);
    text.clear();
}

void Wipe(std::u16string& text) {
    tarvos::platform::WipeContents(text);
    text.clear();
}

}  // namespace produtil
