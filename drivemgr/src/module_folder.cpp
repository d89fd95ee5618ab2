/*
 * Finds the folder of the loaded module holding this code by calling dladdr on one of its own
 * functions. It also reads an optional folder from an environment variable.
 */
#include "module_folder.h"

#include <dlfcn.h>

#include <cstdlib>

namespace tarvos::drivemgr {

std::filesystem::path ModuleFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::error_code ec;
    const auto file = std::filesystem::canonical(info.dli_fname, ec);
    // Falls back to the unresolved parent folder when canonical fails.
    return ec ? std::filesystem::path(info.dli_fname).parent_path() : file.parent_path();
}

std::optional<std::filesystem::path> FolderFromEnvironment(const char* name) {
    const char* value = ::secure_getenv(name);
    // An unset or empty variable gives nullopt; secure_getenv also returns null in
    // secure-execution mode.
    if (value == nullptr || *value == 0) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace tarvos::drivemgr
