#include "platform/folder_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

// Every step from "/" down to the path, not following a link at the step itself.
bool StepsKeptFromOthers(const fs::path& path) {
    fs::path step;
    for (const auto& part : path) {
        step /= part;
        struct stat st {};
        if (::lstat(step.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode) ? !IsRootsOrCallers(st) : !IsGuardedFolder(st)) return false;
    }
    return true;
}

}  // namespace

bool IsRootsOrCallers(const struct stat& file) {
    return file.st_uid == 0 || file.st_uid == ::geteuid();
}

bool IsGuardedFolder(const struct stat& folder) {
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return S_ISDIR(folder.st_mode) && IsRootsOrCallers(folder) &&
           (!othersWrite || (folder.st_mode & S_ISVTX) != 0);
}

bool IsFolderKeptFromOthers(const fs::path& folder) {
    std::error_code error;
    fs::path named = fs::absolute(folder, error).lexically_normal();
    if (error) return false;
    // "a/b/" ends in an empty step, which a look at "a/b/" would take through a link at b.
    if (!named.has_filename() && named != named.root_path()) named = named.parent_path();
    const fs::path resolved = fs::canonical(named, error);
    if (error || !StepsKeptFromOthers(named) || !StepsKeptFromOthers(resolved)) return false;
    struct stat st {};
    return ::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace tarvos::platform
