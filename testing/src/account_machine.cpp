/*
 * Prepares a temporary machine root so a test account can use it. The root's mode is set to owner
 * all plus read and traverse for group and others, and the account's profile is made when its uid
 * is known. Read and traverse for others are then added to the profiles' folder.
 */
#include "testing/account_machine.h"

#include <filesystem>

#include "platform/accounts.h"
#include "platform/machine_root.h"
#include "platform/win_path.h"

namespace tarvos::testing {

void PrepareMachineFor(const TemporaryAccount& account) {
    namespace fs = std::filesystem;
    // Replaces the root's mode rather than adding to it, so the root always ends as 0755.
    fs::permissions(platform::MachineRoot(), fs::perms::owner_all | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);
    // When AccountByUid finds no entry for the uid, no profile is made and only the folder
    // permissions change.
    if (const auto entry = platform::AccountByUid(account.uid())) platform::EnsureProfile(*entry);
    // Every account passes through the profiles' folder, whoever made it first in this root.
    fs::permissions(platform::ToHostPath(u"C:\\Users"),
                    fs::perms::others_exec | fs::perms::others_read | fs::perms::group_exec |
                        fs::perms::group_read,
                    fs::perm_options::add);
}

}  // namespace tarvos::testing
