#pragma once
// What a test checks of a file it made: its permission bits and owner. A link is looked at
// itself, not followed; a missing file fails the test. And what a writer left behind: the files
// and folders below a folder that carry a staging writer's names (platform/staged_file.h).

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace tarvos::testing {

mode_t ModeOf(const std::filesystem::path& path);
uid_t OwnerOf(const std::filesystem::path& path);
std::vector<std::filesystem::path> StagingLeftovers(const std::filesystem::path& folder);

}  // namespace tarvos::testing
