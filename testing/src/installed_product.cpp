/*
 * Makes the current account look like an installed user of the product. Host paths become Windows
 * paths on drive Z:, the product folder is recorded, and the account's profile path is written
 * under its SID in the registry's profile list.
 */
#include "testing/installed_product.h"

#include <gtest/gtest.h>

#include "platform/accounts.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "testing/temp_machine_root.h"

namespace tarvos::testing {

// For example, /tmp/x becomes Z:\tmp\x.
std::u16string WindowsPathOfHost(const std::filesystem::path& host) {
    std::u16string path = u"Z:" + platform::Utf8ToWide(host.string());
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    return path;
}

void UseProductFolder(const std::filesystem::path& productFolder) {
    const platform::Account me = platform::CurrentAccount();
    platform::EnsureProfile(me);
    // An ASSERT failure returns from this function only, so callers must check HasFatalFailure.
    ASSERT_NO_THROW(RecordProductFolder(productFolder));
    platform::registry::Key profile;
    ASSERT_EQ(platform::registry::Key::Create(
                  platform::registry::Root::kLocalMachine,
                  u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" +
                      platform::Utf8ToWide(me.sid),
                  platform::registry::kAllAccess, profile),
              0u);
    ASSERT_EQ(profile.SetString(u"ProfileImagePath", me.profile), 0u);
}

}  // namespace tarvos::testing
