#include "testing/file_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvos::testing {
namespace {

struct stat StatusOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

mode_t ModeOf(const std::filesystem::path& path) {
    return StatusOf(path).st_mode & 07777;
}

uid_t OwnerOf(const std::filesystem::path& path) {
    return StatusOf(path).st_uid;
}

}  // namespace tarvos::testing
