/*
 * Loads a named vendor library from the running program's folder. ProductFolder resolves
 * /proc/self/exe; LoadLibraryFromFolder refuses anything but a plain file name, joins it to the
 * folder as UTF-8, and keeps a loaded module loaded for the life of the process.
 */
#include "sensor_config/library_probe.h"

#include <system_error>
#include <utility>

#include "platform/module.h"
#include "platform/text.h"

namespace tarvos::ticketsvc {

namespace {

bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // The explicit length 3 keeps the NUL in the set, so '/', '\\' and an embedded zero all reject
    // the name.
    return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

}  // namespace

std::filesystem::path ProductFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link gives an empty path, which LoadLibraryFromFolder refuses.
    return error ? std::filesystem::path{} : program.parent_path();
}

bool LoadLibraryFromFolder(const std::filesystem::path& folder, std::u16string_view fileName) {
    if (folder.empty() || !IsPlainFileName(fileName)) return false;
    const std::filesystem::path library = folder / platform::WideToUtf8(fileName);
    platform::Module module = platform::Module::Load(library);
    if (!module) return false;
    // A sensor library, once found, stays loaded like the vendor's software expects.
    std::move(module).KeepLoaded();
    return true;
}

bool LoadLibraryFromProductFolder(std::u16string_view fileName) {
    return LoadLibraryFromFolder(ProductFolder(), fileName);
}

}  // namespace tarvos::ticketsvc
