#pragma once
// Registering a local server's classes in the registry, machine-wide (HKEY_LOCAL_MACHINE) or for
// the calling account (HKEY_CURRENT_USER), both under "Software\Classes":
//
//   CLSID\{clsid}                      (default) description, AppID {appid}
//     LocalServer32                    (default) the server's path, quoted when it holds a space
//     InprocServer32 (a library)       (default) the library's path; ThreadingModel
//     ProgID, VersionIndependentProgID (default) the ProgIDs
//     Programmable                     (empty key)
//     TypeLib                          (default) {libid}
//   <ProgID>                           (default) description; CLSID (default) {clsid}
//   <VersionIndependentProgID>         (default) description; CLSID {clsid}; CurVer <ProgID>
//   AppID\{appid}                      (default) the application's name
//   AppID\<file name of the server>    AppID {appid} (or another key name the server gives)
//   TypeLib\{libid}\<version>          (default) description; 0\win32 (default) the server's path

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace tarvos::platform::com {

struct ClassRegistration {
    Guid clsid;
    std::u16string description;               // "AuthGate Class"
    std::u16string progId;                    // "AuthGate.AuthGate.1"; empty: none
    std::u16string versionIndependentProgId;  // "AuthGate.AuthGate"; empty: none
};

struct TypeLibRegistration {
    Guid libid;
    std::u16string version = u"1.0";
    std::u16string description;
};

enum class ServerKind { kLocalServer, kInprocServer };

struct ServerRegistration {
    // The server's Windows path; empty: the running program's own path.
    std::u16string serverPath;
    ServerKind kind = ServerKind::kLocalServer;
    // An in-process server's "ThreadingModel" ("Apartment", "Both", ...); empty: none written.
    std::u16string threadingModel;
    // The key under AppID that names the application; empty: the server's file name.
    std::u16string appIdKeyName;
    // The application's AppID; a null one writes no AppID keys (an in-process control has none).
    Guid appId;
    std::u16string appName;
    std::vector<ClassRegistration> classes;
    std::optional<TypeLibRegistration> typeLib;
};

enum class RegistrationScope { kMachine, kCurrentUser };

// Writes every key above; E_ACCESSDENIED when the caller may not write the hive (only root writes
// HKEY_LOCAL_MACHINE), another failure as HresultFromWin32 of the registry's code.
HRESULT RegisterServer(const ServerRegistration& server, RegistrationScope scope);
// Removes the keys again. A ProgID is removed only while it still names one of the server's
// classes, so another server that took the name over keeps it. Keys already gone are no failure.
HRESULT UnregisterServer(const ServerRegistration& server, RegistrationScope scope);

// Only a type library's keys (TypeLib\{libid}\<version>, its path under 0\win32), for servers
// that register the library apart from their classes; unregistering removes that version (and
// the library's key with its last version).
HRESULT RegisterTypeLib(const TypeLibRegistration& typeLib, std::u16string_view serverPath,
                        RegistrationScope scope);
HRESULT UnregisterTypeLib(const TypeLibRegistration& typeLib, RegistrationScope scope);

// The class a ProgID names ("<ProgID>\CLSID", HKEY_CURRENT_USER first, then
// HKEY_LOCAL_MACHINE); CO_E_CLASSSTRING when no class is registered under it.
HRESULT CLSIDFromProgID(std::u16string_view progId, Guid* clsid);

// What a server's command line asks for. Every local server calls HandleServerCommandLine first in
// main: "RegServer", "UnregServer", "RegServerPerUser" and "UnregServerPerUser" (after '-' or '/',
// in any case) register or unregister the server and the program ends with `exitCode`;
// "Embedding" means the server was started by an activation.
struct ServerCommandLine {
    bool exit = false;  // a registration switch was handled: end the program
    int exitCode = 0;   // 0 when the registration call succeeded, 1 otherwise
    HRESULT result = S_OK;
    bool embedding = false;
};
// arguments: the program's arguments without the program name.
ServerCommandLine HandleServerCommandLine(const ServerRegistration& server,
                                          std::span<const std::string> arguments);

// The Windows path of the running program. Throws SystemError when /proc cannot tell it.
std::u16string RunningProgramPath();

}  // namespace tarvos::platform::com
