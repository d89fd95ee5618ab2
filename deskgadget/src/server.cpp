// DeskGadget.dll's exports: the control's class object and the library's self-registration.
//
// DllRegisterServer registers the type library (failing with SELFREG_E_TYPELIB), then the control
// and its property page machine-wide as apartment-threaded in-process classes (failing with
// SELFREG_E_CLASS); the control's class also gets the keys a container looks for in a control
// (Control, MiscStatus, ToolboxBitmap32). DllUnregisterServer removes them in the same order.

#include <exception>
#include <string>

#include "deskgadget/identity.h"
#include "gadget_control.h"
#include "platform/com/class_context.h"
#include "platform/com/inproc_server.h"
#include "platform/com/registration.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::deskgadget {
namespace {

namespace registry = platform::registry;

// Returned when the type library step fails, whether registering or unregistering.
constexpr com::HRESULT SELFREG_E_TYPELIB = com::MakeHresult(0x80040200);
constexpr com::HRESULT SELFREG_E_CLASS = com::MakeHresult(0x80040201);

// Activate when visible, set client site first, inside out, can't link inside, recompose on
// resize.
constexpr char16_t kMiscStatus[] = u"131473";

// Only bad_alloc is turned into a code here; a refused interface answers with the control's own
// error and a null object.
com::HRESULT CreateControl(const com::Guid& iid, void** object) {
    try {
        const auto control = com::MakeObject<GadgetControl>();
        return control->QueryInterface(iid, object);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
}

// One factory shared by every DllGetClassObject call and by DllCanUnloadNow's lock check.
com::StaticClassFactory& Factory() {
    static com::StaticClassFactory factory(&CreateControl);
    return factory;
}

// The registered path is this module's folder joined with DeskGadget.dll; without the folder, a
// SystemError is thrown, which Register and Unregister turn into SELFREG_E_CLASS.
std::u16string LibraryPath() {
    static const int anchor = 0;
    const auto folder = platform::ModuleFolder(&anchor);
    if (!folder) throw platform::SystemError(platform::kErrorModNotFound, "own folder");
    return platform::ToWindowsPath(*folder / "DeskGadget.dll");
}

const com::TypeLibRegistration kTypeLib{kTypeLibId, u"1.0", u"DeskGadgetLib"};

// The control and its property page are both registered against the same library path and
// threading model, with the type library attached.
com::ServerRegistration Classes(const std::u16string& path) {
    com::ServerRegistration server;
    server.serverPath = path;
    server.kind = com::ServerKind::kInprocServer;
    server.threadingModel = u"Apartment";
    server.classes.push_back({kControlClsid, u"QarnGadget Control", kControlProgId, u""});
    server.classes.push_back({kPropPageClsid, u"QarnGadget Property Page", kPropPageProgId, u""});
    server.typeLib = kTypeLib;
    return server;
}

void WriteControlKeys(const std::u16string& path) {
    const std::u16string clsid = u"Software\\Classes\\CLSID\\" + com::FormatGuid(kControlClsid);
    const struct {
        std::u16string key;
        const char16_t* value;  // null: the key alone
    } keys[] = {
        {clsid + u"\\Control", nullptr},
        {clsid + u"\\MiscStatus", u"0"},
        {clsid + u"\\MiscStatus\\1", kMiscStatus},
        {clsid + u"\\ToolboxBitmap32", nullptr},
        {clsid + u"\\Version", u"1.0"},
    };
    // Each key is made under the local machine root; a null value makes the key alone, and
    // ToolboxBitmap32 gets the library path followed by ", 1" as its default value. The first
    // failing key stops the loop with a SystemError, leaving the keys before it in place.
    for (const auto& entry : keys) {
        registry::Key key;
        uint32_t code =
            registry::Key::Create(registry::Root::kLocalMachine, entry.key, registry::kWrite, key);
        if (code == platform::kErrorSuccess && entry.value != nullptr)
            code = key.SetString(u"", entry.value);
        if (code == platform::kErrorSuccess && entry.key.ends_with(u"ToolboxBitmap32"))
            code = key.SetString(u"", path + u", 1");
        if (code != platform::kErrorSuccess) throw platform::SystemError(code, "control keys");
    }
}

// A type library failure returns before any class is written, and any exception thrown along the
// way, from the path lookup or the control keys, answers SELFREG_E_CLASS.
com::HRESULT Register() {
    try {
        const std::u16string path = LibraryPath();
        if (com::Failed(com::RegisterTypeLib(kTypeLib, path, com::RegistrationScope::kMachine)))
            return SELFREG_E_TYPELIB;
        if (com::Failed(com::RegisterServer(Classes(path), com::RegistrationScope::kMachine)))
            return SELFREG_E_CLASS;
        WriteControlKeys(path);
        return com::S_OK;
    } catch (const std::exception&) {
        return SELFREG_E_CLASS;
    }
}

// The library path is only looked up after the type library is removed, so a missing folder
// answers SELFREG_E_CLASS at that point.
com::HRESULT Unregister() {
    try {
        if (com::Failed(com::UnregisterTypeLib(kTypeLib, com::RegistrationScope::kMachine)))
            return SELFREG_E_TYPELIB;
        if (com::Failed(
                com::UnregisterServer(Classes(LibraryPath()), com::RegistrationScope::kMachine)))
            return SELFREG_E_CLASS;
        return com::S_OK;
    } catch (const std::exception&) {
        return SELFREG_E_CLASS;
    }
}

}  // namespace
}  // namespace tarvos::deskgadget

namespace com = tarvos::platform::com;
namespace deskgadget = tarvos::deskgadget;

extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(
    const com::Guid& clsid, const com::Guid& iid, void** object) {
    // The out pointer is cleared first, so both refusals here leave it null; only the control's
    // class is served, through the shared factory.
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    if (clsid != deskgadget::kControlClsid) return com::CLASS_E_CLASSNOTAVAILABLE;
    return deskgadget::Factory().QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    // Unloading is allowed only when no control is alive and the factory holds no lock.
    return deskgadget::LiveControls() == 0 && deskgadget::Factory().Locks() == 0 ? com::S_OK
                                                                                 : com::S_FALSE;
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    return deskgadget::Register();
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    return deskgadget::Unregister();
}
