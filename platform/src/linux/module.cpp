/*
 * Loads shared libraries with every symbol resolved at load time and kept local, and owns each
 * handle as a movable Module that dlcloses it unless KeepLoaded gives it up. Failures set the
 * thread's last error to a Windows code instead of throwing. ModuleFolder finds the folder of the
 * library that holds a given address.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>

#include <system_error>
#include <utility>

#include "platform/last_error.h"
#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL;

// The folder of a file, its links resolved when it can be; the file's own folder otherwise.
fs::path FolderOf(const fs::path& file) {
    // canonical fails for a missing file; absolute is tried next, and if that also fails, the path
    // is used as given.
    std::error_code error;
    const fs::path resolved = fs::canonical(file, error);
    if (!error) return resolved.parent_path();
    const fs::path absolute = fs::absolute(file, error);
    return (error ? file : absolute).parent_path();
}

fs::path ProgramFolder() {
    std::error_code error;
    // Empty when /proc/self/exe cannot be read.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

void* OpenByName(const fs::path& name) {
    // RTLD_NOLOAD returns a library already loaded under this name and loads nothing.
    if (void* loaded = ::dlopen(name.c_str(), kLoadFlags | RTLD_NOLOAD)) return loaded;
    const fs::path programFolder = ProgramFolder();
    if (!programFolder.empty()) {
        // Next comes the program's own folder, and last the loader's usual search.
        if (void* besideProgram = ::dlopen((programFolder / name).c_str(), kLoadFlags)) {
            return besideProgram;
        }
    }
    return ::dlopen(name.c_str(), kLoadFlags);
}

}  // namespace

Module::~Module() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

Module::Module(Module&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Module Module::Load(const fs::path& file) {
    // A bare name has no folder: "libfoo.so" is searched for, while "./libfoo.so" has the parent
    // "." and is loaded as given.
    const bool bareName = !file.empty() && !file.has_parent_path();
    void* handle = nullptr;
    if (!file.empty()) handle = bareName ? OpenByName(file) : ::dlopen(file.c_str(), kLoadFlags);
    if (handle == nullptr) {
        std::error_code error;
        // A regular file that exists but will not load, such as a text file, reports a bad format.
        // A bare name, an empty path or a missing file reports the module as not found.
        const bool present = !bareName && !file.empty() && fs::is_regular_file(file, error);
        SetLastError(present ? kErrorBadExeFormat : kErrorModNotFound);
    }
    return Module(handle);
}

void* Module::Entry(const char* name) const {
    // A null handle or name also reports the entry as not found.
    void* entry = handle_ != nullptr && name != nullptr ? ::dlsym(handle_, name) : nullptr;
    if (entry == nullptr) SetLastError(kErrorProcNotFound);
    return entry;
}

// Only callable on an rvalue: the handle is dropped without dlclose, so the library stays loaded
// for the process's lifetime.
void Module::KeepLoaded() && {
    handle_ = nullptr;
}

std::optional<fs::path> ModuleFolder(const void* addressInModule) {
    Dl_info info{};
    link_map* module = nullptr;
    if (addressInModule == nullptr ||
        ::dladdr1(addressInModule, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) ==
            0 ||
        module == nullptr) {
        return std::nullopt;
    }
    // The program itself has no file name of its own in the loader's list (the loader reports
    // the command line's first word for it): its file is /proc/self/exe.
    if (module->l_name == nullptr || *module->l_name == 0) {
        const fs::path folder = ProgramFolder();
        // Empty when /proc/self/exe cannot be read.
        return folder.empty() ? std::nullopt : std::optional(folder);
    }
    return FolderOf(module->l_name);
}

}  // namespace tarvos::platform
