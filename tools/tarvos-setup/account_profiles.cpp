/*
 * Writes machine-wide account data under the local machine hive. For each account from
 * platform::Accounts, EnsureProfile is called, then the account's profile path is stored under a
 * ProfileList subkey named by its SID. After that, the system policies key is created if needed
 * and EnableLUA is written according to GetDword's result. Every registry failure throws a
 * SystemError naming the key, which stops the remaining writes.
 */
#include "account_profiles.h"

#include <string>

#include "platform/accounts.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_error.h"

namespace tarvos::setup {
namespace {

namespace registry = platform::registry;

constexpr char16_t kProfileList[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
constexpr char16_t kSystemPolicies[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// Any status other than success throws, with the key path and numeric status in the message.
void Check(uint32_t status, const std::u16string& key) {
    if (status != platform::kErrorSuccess) {
        throw platform::SystemError(status, "cannot write HKLM\\" + platform::WideToUtf8(key) +
                                                " (error " + std::to_string(status) + ")");
    }
}

}  // namespace

void WriteAccountProfiles() {
    for (const platform::Account& account : platform::Accounts()) {
        platform::EnsureProfile(account);
        const std::u16string path = kProfileList + platform::Utf8ToWide(account.sid);
        registry::Key key;
        Check(registry::Key::Create(registry::Root::kLocalMachine, path, registry::kAllAccess, key),
              path);
        // Stored as an expandable string, the registry type whose %VAR% references readers expand.
        Check(key.SetString(u"ProfileImagePath", account.profile, registry::kExpandString), path);
    }
    registry::Key policies;
    Check(registry::Key::Create(registry::Root::kLocalMachine, kSystemPolicies,
                                registry::kAllAccess, policies),
          kSystemPolicies);
    if (!policies.GetDword(u"EnableLUA")) {
        Check(policies.SetDword(u"EnableLUA", 1), kSystemPolicies);
    }
}

}  // namespace tarvos::setup
