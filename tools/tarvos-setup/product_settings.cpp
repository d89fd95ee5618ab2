/*
 * Writes and removes the product's HKLM settings key through the platform registry layer. Every
 * registry status goes through Check, which throws SystemError naming the step and the key.
 * Writing therefore stops at the first value that fails.
 */
#include "product_settings.h"

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "product_layout.h"

namespace tarvos::setup {
namespace {

namespace registry = platform::registry;

void Check(uint32_t status, const std::string& what) {
    if (status != platform::kErrorSuccess) {
        throw platform::SystemError(status, what + " HKLM\\" + platform::WideToUtf8(kProductKey) +
                                                " (error " + std::to_string(status) + ")");
    }
}

}  // namespace

void WriteProductSettings(const std::u16string& productFolder) {
    // The version comes from the TARVOS_VERSION build macro and is stored in UTF-16.
    const std::u16string version = platform::Utf8ToWide(TARVOS_VERSION);
    registry::Key key;
    Check(registry::Key::Create(registry::Root::kLocalMachine, kProductKey, registry::kAllAccess,
                                key),
          "create");
    Check(key.SetString(u"Version", version), "write Version to");
    Check(key.SetString(u"AboutVerInfo", u"Tarvos " + version), "write AboutVerInfo to");
    // The trailing backslash is added here; for example, a product folder ending in \Tarvos is
    // stored ending in \Tarvos\.
    Check(key.SetString(u"sSystemDir", productFolder + u"\\"), "write sSystemDir to");
    // The key is opened to every account only after all three values are written.
    Check(registry::GrantUsersWrite(kProductKey), "open to every account");
}

bool RemoveProductSettings() {
    const uint32_t status = registry::DeleteTree(registry::Root::kLocalMachine, kProductKey);
    // A missing key is not an error: it returns false, so uninstall reports nothing for the
    // settings.
    if (status == platform::kErrorFileNotFound) return false;
    Check(status, "remove");
    return true;
}

}  // namespace tarvos::setup
