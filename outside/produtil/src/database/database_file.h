#pragma once
// Where the product databases live and how their files are made.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/accounts.h"

namespace produtil {

inline constexpr char kDatabaseFileName[] = "Tarvos.db";

// The account's database file, its folder made when missing; the file itself is made 0600 for
// the account when missing, and an existing one must be the account's own regular file. Raises
// ExceptionUtility.
std::filesystem::path PrepareAccountDatabase(const tarvos::platform::Account& account);

// The shared database of that name in C:\ProgramData\Qarnco\Tarvos\ ("Tarvos" or "Tarvos.db");
// its folder made when missing. Raises ExceptionUtility for a name that is not a plain file name.
std::filesystem::path SharedDatabasePath(std::u16string_view name);

}  // namespace produtil
