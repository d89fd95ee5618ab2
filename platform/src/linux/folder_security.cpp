/*
 * Keeps the configured guest group out of files and folders through POSIX ACLs, and makes folders
 * that only their owner can change, or, when shared, where each account controls its own entries.
 * ShutOutGuests looks up the group's id and gives it a rightless named-group entry in the access
 * ACL and, for a folder, in the default ACL that new children inherit. AreGuestsShutOut reads the
 * access ACL back. MakeKeptFolder creates or accepts a folder, sets its mode, then shuts guests
 * out, turning a SystemError into an error code.
 */
#include "platform/folder_security.h"

#include <acl/libacl.h>
#include <errno.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_trust.h"
#include "platform/machine_root.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// Lets AclHandle release an ACL with acl_free when the handle goes out of scope.
struct AclFree {
    void operator()(void* acl) const { ::acl_free(acl); }
};
using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, AclFree>;

std::optional<gid_t> GuestGroupId() {
    // The machine setting names the group, "guests" when unset; an empty name means there is no
    // guest group, so callers do nothing or report guests as shut out.
    const std::string name = MachineSetting("guest-group").value_or("guests");
    if (name.empty()) return std::nullopt;
    // A group record that does not fit in these bytes makes getgrnam_r fail, which is reported
    // like an unknown group.
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return found->gr_gid;
}

// The ACL's entry for that group, or null.
acl_entry_t FindGroupEntry(acl_t acl, gid_t group) {
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag{};
        ::acl_get_tag_type(entry, &tag);
        if (tag != ACL_GROUP) continue;
        auto* qualifier = static_cast<gid_t*>(::acl_get_qualifier(entry));
        const bool same = qualifier != nullptr && *qualifier == group;
        ::acl_free(qualifier);
        if (same) return entry;
    }
    return nullptr;
}

// The ACL of that kind with a rightless entry for the group, its mask recomputed so that the
// owner's, group's and others' rights stay what they were.
void SetGroupShutOut(const fs::path& path, acl_type_t type, gid_t group) {
    AclHandle acl(::acl_get_file(path.c_str(), type));
    // If no default ACL can be read, start from an empty one, which the next step then seeds.
    if (!acl && type == ACL_TYPE_DEFAULT) acl.reset(::acl_init(4));
    if (!acl) ThrowErrno(errno, "acl_get_file", path.string());
    if (type == ACL_TYPE_DEFAULT && ::acl_entries(acl.get()) == 0) {
        // A default ACL starts from the folder's own access rights.
        acl.reset(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
        if (!acl) ThrowErrno(errno, "acl_get_file", path.string());
    }
    acl_entry_t entry = FindGroupEntry(acl.get(), group);
    const bool found = entry != nullptr;
    acl_t raw = acl.get();
    if (!found) {
        // acl_create_entry may move the ACL and update raw; the handle lets go of the old pointer
        // without freeing it and adopts raw, so the ACL is freed exactly once.
        if (::acl_create_entry(&raw, &entry) != 0) ThrowErrno(errno, "acl_create_entry", "");
        acl.release();
        acl.reset(raw);
        ::acl_set_tag_type(entry, ACL_GROUP);
        ::acl_set_qualifier(entry, &group);
    }
    acl_permset_t permissions = nullptr;
    ::acl_get_permset(entry, &permissions);
    ::acl_clear_perms(permissions);
    ::acl_set_permset(entry, permissions);
    if (::acl_calc_mask(&raw) != 0) ThrowErrno(errno, "acl_calc_mask", path.string());
    // acl_calc_mask may replace raw as well, so the handle adopts it again.
    acl.release();
    acl.reset(raw);
    if (::acl_valid(acl.get()) != 0) ThrowErrno(EINVAL, "acl_valid", path.string());
    if (::acl_set_file(path.c_str(), type, acl.get()) != 0) {
        ThrowErrno(errno, "acl_set_file", path.string());
    }
}

// An existing folder counts as made only if it is a directory. A shared one may be writable by
// others only with the sticky bit set. A private one must belong to root or the caller and grant
// no group or other rights: 0700 passes, 0750 does not.
bool IsKept(const struct stat& st, FolderKeeping keeping) {
    if (!S_ISDIR(st.st_mode)) return false;
    if (keeping == FolderKeeping::kSharedByAccounts) {
        // Whoever made a shared level, what another account put inside it stays that account's.
        const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        return !othersWrite || (st.st_mode & S_ISVTX) != 0;
    }
    return IsRootsOrCallers(st) && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace

void ShutOutGuests(const fs::path& path) {
    const auto group = GuestGroupId();
    if (!group) return;
    SetGroupShutOut(path, ACL_TYPE_ACCESS, *group);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetGroupShutOut(path, ACL_TYPE_DEFAULT, *group);
    }
}

bool AreGuestsShutOut(const fs::path& path) {
    const auto group = GuestGroupId();
    // With no guest group there is nobody to shut out.
    if (!group) return true;
    AclHandle acl(::acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
    if (!acl) return false;
    acl_entry_t entry = FindGroupEntry(acl.get(), *group);
    if (entry == nullptr) return false;
    acl_permset_t permissions = nullptr;
    ::acl_get_permset(entry, &permissions);
    return ::acl_get_perm(permissions, ACL_READ) == 0 &&
           ::acl_get_perm(permissions, ACL_WRITE) == 0 &&
           ::acl_get_perm(permissions, ACL_EXECUTE) == 0;
}

bool MakeKeptFolder(const fs::path& folder, FolderKeeping keeping, uint32_t* error) {
    auto fail = [error](uint32_t code) {
        if (error != nullptr) *error = code;
        return false;
    };
    // 01777 gives everyone rwx plus the sticky bit; 0700 gives the owner alone.
    const mode_t mode = keeping == FolderKeeping::kSharedByAccounts ? 01777 : 0700;
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST) return fail(WinErrorFromErrno(errno));
        struct stat st {};
        // lstat does not follow a link, so a symbolic link at the path is neither kept nor a
        // directory, and it ends refused.
        if (::lstat(folder.c_str(), &st) != 0) return fail(WinErrorFromErrno(errno));
        if (IsKept(st, keeping)) return true;
        // A folder of the caller's own is kept so now; anyone else's stays refused.
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return fail(kErrorAccessDenied);
    }
    // Made 0700 first, so that nobody reaches it before its rights are set.
    if (::chmod(folder.c_str(), mode) != 0) return fail(WinErrorFromErrno(errno));
    try {
        ShutOutGuests(folder);
    } catch (const SystemError& failure) {
        return fail(failure.code());
    }
    return true;
}

}  // namespace tarvos::platform
