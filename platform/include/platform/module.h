#pragma once
// Libraries loaded at run time (LoadLibrary, GetProcAddress, FreeLibrary) and the folder a module
// was loaded from (GetModuleFileName of one's own module).

#include <filesystem>
#include <optional>

namespace tarvos::platform {

// An owned handle to a loaded library; the library is freed when the last handle to it goes. The
// calls keep the Win32 way of failing: an empty module or a null entry, with the Win32 code in
// LastError() (last_error.h).
class Module {
public:
    Module() = default;
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // LoadLibrary. A path with a folder loads that file. A bare file name ("KeyVault.dll") is
    // first the module of that name already loaded in the process, then the file of the running
    // program's folder, then the system's search path. Empty when it cannot be loaded, with
    // LastError() kErrorModNotFound (no such file) or kErrorBadExeFormat (the file is there but
    // is no loadable library, or a library it needs is missing).
    static Module Load(const std::filesystem::path& file);

    explicit operator bool() const { return handle_ != nullptr; }

    // GetProcAddress: the exported entry of that name, or null (LastError() kErrorProcNotFound).
    void* Entry(const char* name) const;
    template <typename Function>
    Function* EntryAs(const char* name) const {
        return reinterpret_cast<Function*>(Entry(name));
    }

    // Gives up the handle without freeing the library: it stays loaded for the rest of the
    // process, and the entries taken from it stay valid.
    void KeepLoaded() &&;

private:
    explicit Module(void* handle) : handle_(handle) {}

    void* handle_ = nullptr;
};

// The folder of the file (program or library) that holds this address, with its links resolved:
// pass an address inside the caller's own module, e.g. one of its functions or statics. It is
// resolved here, in the platform's library, so a call with no address of its own would name the
// platform's folder, not the caller's. nullopt when no loaded module holds the address.
std::optional<std::filesystem::path> ModuleFolder(const void* addressInModule);

// The same for a function of the caller's module: ModuleFolder(&SomeFunctionOfMine).
template <typename Result, typename... Arguments>
std::optional<std::filesystem::path> ModuleFolder(Result (*functionInModule)(Arguments...)) {
    return ModuleFolder(reinterpret_cast<const void*>(functionInModule));
}

}  // namespace tarvos::platform
