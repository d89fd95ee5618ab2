// In-process activation: the registered library's class object, the library kept loaded.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "com_class_keys.h"
#include "platform/com/class_context.h"
#include "platform/com/initialize.h"
#include "platform/com/inproc_server.h"
#include "platform/export_guard.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::platform::com {
namespace {

// The class's registered library path with surrounding quotes removed: "C:\x y.dll" written with
// quotes becomes C:\x y.dll.
std::optional<std::u16string> RegisteredLibrary(const Guid& clsid) {
    auto library = detail::RegisteredServerValue(clsid, u"InprocServer32");
    // A path written quoted names the same file.
    if (library && library->size() >= 2 && library->front() == u'"' && library->back() == u'"') {
        *library = library->substr(1, library->size() - 2);
    }
    return library;
}

// The libraries this process loaded for classes, by host path: each loaded once, never freed.
DllGetClassObjectFunction* EntryOf(const std::filesystem::path& library) {
    // One lock covers both lookup and loading, so two threads activating classes from the same
    // library load it only once.
    static std::mutex lock;
    static std::map<std::filesystem::path, DllGetClassObjectFunction*> entries;
    const std::lock_guard hold(lock);
    if (const auto it = entries.find(library); it != entries.end()) return it->second;
    Module module = Module::Load(library);
    if (!module) return nullptr;
    // A library without DllGetClassObject is not recorded, so each later activation loads it and
    // looks again.
    auto* entry = module.EntryAs<DllGetClassObjectFunction>("DllGetClassObject");
    if (entry == nullptr) return nullptr;
    // Kept loaded because the cached entry pointer has to stay valid for the life of the process.
    std::move(module).KeepLoaded();
    entries.emplace(library, entry);
    return entry;
}

}  // namespace

HRESULT CoGetClassObject(const Guid& clsid, uint32_t clsContext, const Guid& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsComInitialized()) return CO_E_NOTINITIALIZED;
    // Only in-process activation is served here; a request without CLSCTX_INPROC_SERVER reports
    // the class as not registered.
    if ((clsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    // System errors map to their HRESULT through the last lambda; the listed statuses are the
    // fallbacks given to GuardStatus.
    return GuardStatus(
        FallbackStatuses<HRESULT>{E_OUTOFMEMORY, E_FAIL},
        [&]() -> HRESULT {
            const auto library = RegisteredLibrary(clsid);
            if (!library) return REGDB_E_CLASSNOTREG;
            // The registry holds a Windows-style path, which is turned into a host path before the
            // existence check.
            const std::filesystem::path host = ToHostPath(*library);
            if (!std::filesystem::exists(host)) return CO_E_DLLNOTFOUND;
            DllGetClassObjectFunction* entry = EntryOf(host);
            if (entry == nullptr) return CO_E_ERRORINDLL;
            return entry(clsid, iid, object);
        },
        [](const SystemError& error) { return HresultFromWin32(error.code()); });
}

HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, uint32_t clsContext, const Guid& iid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused before any registry lookup.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid, clsContext, IID_IClassFactory, factory.put());
    if (Failed(hr)) return hr;
    // The factory is released when it goes out of scope, while the library stays loaded.
    return factory->CreateInstance(nullptr, iid, object);
}

}  // namespace tarvos::platform::com
