/*
 * Reads a path's permission bits and owner with lstat, so a symbolic link reports itself and not
 * its target. Also finds files with staging names anywhere under a folder.
 */
#include "testing/file_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/staged_file.h"

namespace tarvos::testing {
namespace {

struct stat StatusOf(const std::filesystem::path& path) {
    struct stat st {};
    // A failed lstat records a nonfatal test failure and returns a zeroed stat.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

mode_t ModeOf(const std::filesystem::path& path) {
    // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
    return StatusOf(path).st_mode & 07777;
}

uid_t OwnerOf(const std::filesystem::path& path) {
    return StatusOf(path).st_uid;
}

std::vector<std::filesystem::path> StagingLeftovers(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (platform::IsStagingName(entry.path())) found.push_back(entry.path());
    }
    return found;
}

}  // namespace tarvos::testing
