/*
 * Finds the folder of the shared object that contains this function by asking dladdr for its file
 * name. The path is made canonical when possible, with the reported path's parent as the fallback,
 * and an empty path when the lookup fails.
 */
#include "library_folder.h"

#include <dlfcn.h>

namespace tarvos::fplink {

std::filesystem::path LibraryFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    std::error_code ec;
    const auto file = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname).parent_path() : file.parent_path();
}

}  // namespace tarvos::fplink
