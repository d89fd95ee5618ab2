#pragma once
// What a test checks of a file it made: its permission bits and owner. A link is looked at
// itself, not followed; a missing file fails the test.

#include <sys/types.h>

#include <filesystem>

namespace tarvos::testing {

mode_t ModeOf(const std::filesystem::path& path);
uid_t OwnerOf(const std::filesystem::path& path);

}  // namespace tarvos::testing
