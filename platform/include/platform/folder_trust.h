#pragma once
// Whether a folder that a program loads files from is kept from other accounts.

#include <sys/stat.h>

#include <filesystem>

namespace tarvos::platform {

// True when the folder is a folder writable by its owner alone and every folder on the way to it
// (as named and once links are resolved) belongs to root or the calling account and, when others
// may write to it, is sticky (as /tmp is): then no other account can put files into it or put
// another folder in its place. Links on the way must belong to root or the caller too.
bool IsFolderKeptFromOthers(const std::filesystem::path& folder);

// True when root or the calling account owns the file.
bool IsRootsOrCallers(const struct stat& file);

// One step of the above, for a folder as (f|l)stat saw it: a folder of root or the calling account
// that others may write to only when it is sticky, so that what the caller puts in it stays.
bool IsGuardedFolder(const struct stat& folder);

}  // namespace tarvos::platform
