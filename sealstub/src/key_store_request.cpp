
/*
 * Implements DecryptAfterAuthentication. Any password type other than the master password goes
 * straight to RunDecryptRequest on slot 1. The master password loads KeyVault, points its key
 * store at the account's folder, fetches key 0 through the library's exported functions and runs
 * the request on slot 2 with that key. Exports are looked up by name, and a missing library or
 * getter ends the step without decrypting.
 */
#include <exception>

#include "automatic_authentication.h"
#include "crypto.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/module.h"
#include "platform/secret.h"

namespace tarvos::sealstub {
namespace {

constexpr int32_t kMasterPasswordType = 1;
constexpr int32_t kPersonalKey = 0;
constexpr int32_t kSlotSelectorKeyStore = 1;

using InitKeyStoreFn = int32_t (*)(const char16_t*);
using GetKeyFn = uint8_t* (*)(int32_t, uint32_t*, uint32_t*);
using FreeMemoryFn = int32_t (*)(void*);

using Library = platform::Module;

// KeyVault by its name: the one already loaded, else the one of the stub's folder (the product
// folder), else from the library search path.
Library LoadKeyVault() {
    return Library::Load("KeyVault.dll");
}

template <typename Function>
Function Resolve(const Library& library, const char* name) {
    // Callers treat a null result as an export the library lacks.
    return reinterpret_cast<Function>(library.Entry(name));
}

// The account's key-store folder: "<local application data>\Qarnco\Tarvos\Data\".
std::u16string KeyStoreFolder() {
    try {
        return platform::LocalAppDataFolder(platform::CurrentAccount()) +
               u"\\Qarnco\\Tarvos\\Data\\";
    } catch (const std::exception&) {
        return {};
    }
}

// Key 0 copied into wiped memory; the library's block is wiped and handed back to it.
platform::SecretBytes PersonalKey(const Library& library) {
    const auto getKey = Resolve<GetKeyFn>(library, "RIZU_GetKeyFromKeyStore");
    // Either a missing export or a null block gives an empty key; the error output is filled by
    // the library but never read.
    if (getKey == nullptr) return {};
    uint32_t length = 0;
    uint32_t error = 0;
    uint8_t* block = getKey(kPersonalKey, &length, &error);
    if (block == nullptr) return {};
    // The key is copied out first, then the library's block is wiped, and only then is it freed,
    // so the freed block holds no key bytes.
    platform::SecretBytes key(block, length);
    platform::WipeMemory(block, length);
    if (const auto freeMemory = Resolve<FreeMemoryFn>(library, "RIZU_FreeMemory")) {
        freeMemory(block);
    }
    return key;
}

}  // namespace

uint32_t DecryptAfterAuthentication(const StubContext& context, int32_t passwordType,
                                    std::u16string_view password) {
    // RunDecryptRequest has already shown its own messages, so its result is dropped and the
    // shell's step counts as handled.
    if (passwordType != kMasterPasswordType) {
        RunDecryptRequest(context, DecryptRequest{password, {}, 0, false});
        return kAuthenticationHandled;
    }
    const Library keyVault = LoadKeyVault();
    if (!keyVault) return kAuthenticationHandled;
    const std::u16string folder = KeyStoreFolder();
    // This is the only path that returns kShowOwnDialog, which makes RunStub open the stub's
    // dialog.
    if (folder.empty()) return kShowOwnDialog;
    // Initialisation is optional and its return value is ignored; the getter below is still
    // required.
    if (const auto init = Resolve<InitKeyStoreFn>(keyVault, "RIZU_InitKeyStore")) {
        init(folder.c_str());
    }
    if (Resolve<GetKeyFn>(keyVault, "RIZU_GetKeyFromKeyStore") == nullptr) {
        return kAuthenticationHandled;
    }
    // The key stays alive until the function returns, past the request that reads its span; a null
    // block from the library leaves it empty and the request still runs.
    const platform::SecretBytes key = PersonalKey(keyVault);
    RunDecryptRequest(context, DecryptRequest{password, key.span(), kSlotSelectorKeyStore, false});
    return kAuthenticationHandled;
}

}  // namespace tarvos::sealstub
