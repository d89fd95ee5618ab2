/*
 * Finds files shipped beside the running program through the folder of the /proc/self/exe link.
 */
#include "product_folder.h"

namespace tarvos::cli {

std::filesystem::path ProductFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::filesystem::path StubTemplatePath() {
    return ProductFolder() / "SealStubTemplate.exe";
}

}  // namespace tarvos::cli
