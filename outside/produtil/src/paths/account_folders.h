#pragma once
// The product's folders of an account: C:\Users\<name>\AppData\Local\Qarnco\Tarvos\ and below.
// They are private to the account (0700) and belong to it even when root makes them.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/accounts.h"

namespace produtil {

// The account's product data folder, ending with a backslash.
std::u16string ProductDataFolder(const tarvos::platform::Account& account);

// Makes the account's product data folder and, below it, the named folder ("" for none; one
// component: "Logs"). Returns the host path of the deepest folder. Raises ExceptionUtility when a
// folder cannot be made or a step is not a folder of the account (a link, another owner's folder).
std::filesystem::path EnsureAccountFolder(const tarvos::platform::Account& account,
                                          std::u16string_view below = {});

// Hands a file or folder that root made on an account's behalf to that account.
void GiveToAccount(const std::filesystem::path& path, const tarvos::platform::Account& account);

}  // namespace produtil
