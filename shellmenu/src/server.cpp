// ShellMenu.dll's exports: its class object and its registration.
//
// Registration writes the class (in-process, "Apartment"), its AppID and type library, and the
// context-menu handler keys "AllFilesystemObjects\shellex\ContextMenuHandlers\TRVIVShellMenu" and
// "lnkfile\shellex\ContextMenuHandlers\QarnShellMenu" under the classes key: machine-wide by
// DllRegisterServer, for the calling account by DllInstall(true, "user").

#include <exception>
#include <string>

#include "context_menu.h"
#include "identity.h"
#include "platform/com/class_context.h"
#include "platform/com/inproc_server.h"
#include "platform/com/registration.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::shellmenu {
namespace {

namespace registry = platform::registry;

// Relative to the registry root chosen by scope: the current user's or the machine's hive.
constexpr const char16_t* kHandlerKeys[] = {
    u"Software\\Classes\\AllFilesystemObjects\\shellex\\ContextMenuHandlers\\TRVIVShellMenu",
    u"Software\\Classes\\lnkfile\\shellex\\ContextMenuHandlers\\QarnShellMenu"};

com::HRESULT CreateContextMenu(const com::Guid& iid, void** object) {
    try {
        // The new object starts with one reference; the caller receives the reference that
        // QueryInterface adds for the requested interface.
        com::ComPtr<platform::IShellExtInit> menu = com::MakeObject<ContextMenu>();
        return menu->QueryInterface(iid, object);
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    }
}

com::StaticClassFactory& Factory() {
    // A single factory shared by all calls; its lock count also feeds DllCanUnloadNow.
    static com::StaticClassFactory factory(&CreateContextMenu);
    return factory;
}

com::ServerRegistration Registration() {
    com::ServerRegistration server;
    static const int anchor = 0;
    // The server path is ShellMenu.dll in the folder of the module holding this static; if that
    // folder cannot be found, a SystemError is thrown, which the callers turn into an HRESULT.
    const auto folder = platform::ModuleFolder(&anchor);
    if (!folder) throw platform::SystemError(platform::kErrorModNotFound, "own folder");
    server.serverPath = platform::ToWindowsPath(*folder / "ShellMenu.dll");
    server.kind = com::ServerKind::kInprocServer;
    server.threadingModel = u"Apartment";
    server.appId = kAppId;
    server.appName = u"TRVIVShellMenu";
    server.appIdKeyName = u"TRVIVShellMenu.DLL";
    server.classes.push_back({kClsid, u"TRVIVShell Class", u"TRVIVShellMenu.TRVIVShell.1",
                              u"TRVIVShellMenu.TRVIVShell"});
    server.typeLib =
        com::TypeLibRegistration{kTypeLibId, u"1.0", u"TRVIV ShellMenu 1.0 Type Library"};
    return server;
}

registry::Root RootOf(com::RegistrationScope scope) {
    // Machine scope writes under the local machine hive; every other scope writes under the
    // current user's.
    return scope == com::RegistrationScope::kMachine ? registry::Root::kLocalMachine
                                                     : registry::Root::kCurrentUser;
}

com::HRESULT Register(com::RegistrationScope scope) {
    try {
        // The class is registered before the handler keys that point to it.
        const com::HRESULT hr = com::RegisterServer(Registration(), scope);
        if (com::Failed(hr)) return hr;
        for (const char16_t* path : kHandlerKeys) {
            registry::Key key;
            uint32_t code = registry::Key::Create(RootOf(scope), path, registry::kWrite, key);
            // Each handler key's default value is set to the class id's text, which is how the
            // shell finds this handler for those classes.
            if (code == platform::kErrorSuccess) code = key.SetString(u"", com::FormatGuid(kClsid));
            // Stops at the first failure; keys written before it are kept.
            if (code != platform::kErrorSuccess) return com::HresultFromWin32(code);
        }
        return com::S_OK;
    } catch (const platform::SystemError& error) {
        return com::HresultFromWin32(error.code());
    } catch (const std::exception&) {
        return com::E_FAIL;
    }
}

com::HRESULT Unregister(com::RegistrationScope scope) {
    try {
        for (const char16_t* path : kHandlerKeys) {
            // Another handler that took the name over keeps it.
            registry::Key key;
            // A key that cannot be opened is skipped.
            if (registry::Key::Open(RootOf(scope), path, registry::kRead, key) !=
                platform::kErrorSuccess) {
                continue;
            }
            const auto named = key.GetString(u"");
            // Closes the handle before the key's tree is deleted.
            key = registry::Key();
            // Deletes only a key whose default value names this class id.
            if (!named || !com::SameGuidText(*named, com::FormatGuid(kClsid))) continue;
            const uint32_t code = registry::DeleteTree(RootOf(scope), path);
            // A key that has already gone does not count as a failure.
            if (code != platform::kErrorSuccess && code != platform::kErrorFileNotFound) {
                return com::HresultFromWin32(code);
            }
        }
        // The class registration is removed only after the handler keys.
        return com::UnregisterServer(Registration(), scope);
    } catch (const platform::SystemError& error) {
        return com::HresultFromWin32(error.code());
    } catch (const std::exception&) {
        return com::E_FAIL;
    }
}

}  // namespace
}  // namespace tarvos::shellmenu

namespace com = tarvos::platform::com;
namespace shellmenu = tarvos::shellmenu;

extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(
    const com::Guid& clsid, const com::Guid& iid, void** object) {
    if (object == nullptr) return com::E_POINTER;
    *object = nullptr;
    // This library serves no class other than its own; the out pointer was already cleared.
    if (clsid != shellmenu::kClsid) return com::CLASS_E_CLASSNOTAVAILABLE;
    return shellmenu::Factory().QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() {
    // Unloading is allowed only when no ContextMenu is alive and the factory holds no locks.
    return shellmenu::LiveObjects() == 0 && shellmenu::Factory().Locks() == 0 ? com::S_OK
                                                                              : com::S_FALSE;
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
    return shellmenu::Register(com::RegistrationScope::kMachine);
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
    return shellmenu::Unregister(com::RegistrationScope::kMachine);
}

// install: register (true) or unregister; commandLine "user" (any case) for the calling
// account, anything else machine-wide.
extern "C" __attribute__((visibility("default"))) com::HRESULT DllInstall(
    bool install, const char16_t* commandLine) {
    // A null command line means machine-wide registration; "user" is matched in any case.
    const bool perUser =
        commandLine != nullptr && tarvos::platform::EqualsIgnoringCase(commandLine, u"user");
    const auto scope =
        perUser ? com::RegistrationScope::kCurrentUser : com::RegistrationScope::kMachine;
    return install ? shellmenu::Register(scope) : shellmenu::Unregister(scope);
}
