#pragma once
// The test-only overrides that the environment may give for the drive library's folder and for the
// drive's device paths.

#include <filesystem>
#include <optional>

namespace tarvos::drivemgr {

// A variable of the environment, ignored in a process that runs with raised privileges.
std::optional<std::filesystem::path> FolderFromEnvironment(const char* name);

}  // namespace tarvos::drivemgr
