/*
 * Reads a folder override from the environment; an unset or empty variable gives none, and
 * secure_getenv gives none under raised privileges.
 */
#include "environment_folder.h"

#include <cstdlib>

namespace tarvos::drivemgr {

std::optional<std::filesystem::path> FolderFromEnvironment(const char* name) {
    const char* value = ::secure_getenv(name);
    if (value == nullptr || *value == 0) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace tarvos::drivemgr
