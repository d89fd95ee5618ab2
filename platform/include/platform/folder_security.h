#pragma once
// Folders that hold one account's files beside other accounts' files, kept so that no account
// reaches another's: the owner and root in full, the machine's guest group shut out.
//
// The guest group (machine setting "guest-group", default "guests") is shut out by a POSIX ACL
// entry without rights, on the folder and as its default for what is made inside it; a machine
// without that group needs no such entry.

#include <cstdint>
#include <filesystem>

namespace tarvos::platform {

enum class FolderKeeping {
    // Every account may add entries of its own; none may remove or rename another's (sticky,
    // 1777), so a data folder that all accounts share holds each account's folder safely.
    kSharedByAccounts,
    // The owner (and root) alone: 0700.
    kOwnerOnly,
};

// Makes one folder level so kept, with the caller as owner. A folder that exists already counts
// as made when it is one that the caller may trust to be so kept: for kOwnerOnly a folder of the
// caller or of root that no other account can enter or write; for kSharedByAccounts a folder that
// others may write only when it is sticky (whoever made it, another account's entries stay its).
// A folder of the caller's own that is not so kept yet is given the keeping. False, with the Win32
// error in *error, when the folder cannot be made or an existing one is not so kept
// (kErrorAccessDenied).
bool MakeKeptFolder(const std::filesystem::path& folder, FolderKeeping keeping,
                    uint32_t* error = nullptr);

// Shuts the guest group out of an existing file or folder (for a folder also of what is made in
// it), leaving the rights of owner, group and others as they are. Throws SystemError.
void ShutOutGuests(const std::filesystem::path& path);

// True when the guest group has an ACL entry without rights on the path.
bool AreGuestsShutOut(const std::filesystem::path& path);

}  // namespace tarvos::platform
