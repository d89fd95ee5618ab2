// The C++ interface for the suite's own libraries (keyvault/key_store.h).

#include "export_boundary.h"
#include "keyvault/key_store.h"
#include "store_location.h"
#include "vault_store.h"

namespace tarvos::keyvault {

using vault::Fail;
using vault::Guard;
using vault::VaultStore;

uint32_t SetMasterPasswordKey(std::span<const uint8_t> transcodedKey) noexcept {
    return Guard([&] {
        const size_t size = transcodedKey.size();
        // Only the three lengths a transcoded key can have are stored; any other length is refused
        // before the store is opened.
        if (size != 16 && size != 24 && size != 32) Fail(RIZU_E_INVALID_ARGUMENT);
        VaultStore::OfRememberedFolder().Put(kMasterPasswordKeyIndex, transcodedKey);
    });
}

uint32_t RemoveMasterPasswordKey() noexcept {
    return Guard([] { VaultStore::OfRememberedFolder().Remove(kMasterPasswordKeyIndex); });
}

uint32_t HasMasterPasswordKey(bool& present) noexcept {
    // Cleared before the guard runs, so it still reads false whenever the returned status is not
    // RIZU_OK.
    present = false;
    return Guard([&] {
        present = VaultStore::OfRememberedFolder().Find(kMasterPasswordKeyIndex).has_value();
    });
}

uint32_t KeyStoreFolder(std::u16string& folder) noexcept {
    // If the lookup throws, the assignment never runs and folder keeps its old value; the thrown
    // status is returned.
    return Guard([&] { folder = vault::RememberedStoreFolder(); });
}

uint32_t KeyStoreFileOf(std::u16string_view folder, std::filesystem::path& file) noexcept {
    return Guard([&] { file = vault::StoreFileOf(folder); });
}

}  // namespace tarvos::keyvault
