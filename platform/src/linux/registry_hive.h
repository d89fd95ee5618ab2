#pragma once
// Private to the registry: where the hive files are, who may open them, and how they are made.
//
//   <root>/registry/                 0755, made by root (whoever owns the machine root)
//   <root>/registry/HKLM.db          0644: HKEY_LOCAL_MACHINE, written only by its owner (root)
//   <root>/registry/HKLM-shared.db   0666: the subtrees of HKLM that root opened to every account
//   <root>/registry/users/           1777 (sticky, like /tmp): each account makes its own hive
//   <root>/registry/users/<SID>.db   0600, owned by the account: its HKEY_CURRENT_USER
//
// Every hive is in WAL mode, and its "-wal" and "-shm" files are made together with it (same owner
// and mode) and kept for good: an account that reads HKLM.db but may not make files in registry/
// still finds them, and in the sticky users/ folder nobody can plant them for another account's
// hive. (A program that does not keep them, such as the sqlite3 shell, removes them when it closes
// a hive; the next process that may make them makes them again, and until then other accounts
// cannot read HKLM.) A hive is built under a temporary name and published by a hard link, so a
// process never sees a half-made hive and two processes making the same one agree on one file.

#include <cstdint>
#include <filesystem>
#include <string>

#include "registry_db.h"

namespace tarvos::platform::registry::detail {

enum class HiveKind { kMachine, kShared, kUser };

struct HiveRef {
    HiveKind kind = HiveKind::kMachine;
    std::string sid;   // kUser: the account's SID
    uint32_t uid = 0;  // kUser: the account's uid, which must own the file
};

std::filesystem::path HiveFile(const HiveRef& hive);

// The hive HKEY_CURRENT_USER names for the calling thread. Failure kErrorAccessDenied when it is
// another account's and the caller is not root; kErrorFileNotFound for a SID of no account here.
HiveRef CurrentUserHive();

// Opens a hive for one call. HKLM.db and a user's hive are made when missing; HKLM-shared.db only
// with makeShared (when root opens a subtree to all accounts). A hive that does not exist and that
// the caller may not make reads as an empty, read-only hive. Failure kErrorAccessDenied for a hive
// file that is not a regular file or not owned by its account.
Db OpenHive(const HiveRef& hive, bool makeShared = false);

}  // namespace tarvos::platform::registry::detail
