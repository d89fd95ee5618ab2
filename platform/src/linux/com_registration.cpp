/*
 * Writes and removes the registry keys for a server's classes, ProgIDs, AppID and type library
 * under Software\Classes in the machine or user hive, and maps server command-line switches onto
 * those calls. Register and Unregister throw Failure on the first registry error, and Guarded
 * turns that and other exceptions into an HRESULT, so a failed registration can leave behind keys
 * already written. Removal deletes a ProgID or AppID name key only while it still names this
 * server's GUID, so keys taken over by another server stay.
 */
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/com/registration.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"

namespace tarvos::platform::com {
namespace {

constexpr std::u16string_view kClasses = u"Software\\Classes\\";

// Carries a registry status out of the nested writes to Guarded.
struct Failure {
    uint32_t code;
};

void Check(uint32_t code) {
    // Any status other than success stops the whole operation.
    if (code != kErrorSuccess) throw Failure{code};
}

// Every scope other than kMachine writes to the current user's hive.
registry::Root RootOf(RegistrationScope scope) {
    return scope == RegistrationScope::kMachine ? registry::Root::kLocalMachine
                                                : registry::Root::kCurrentUser;
}

// A key below "Software\Classes" with its default value (when given) and named string values.
void WriteKey(registry::Root root, const std::u16string& path,
              const std::optional<std::u16string>& defaultValue,
              std::initializer_list<std::pair<std::u16string_view, std::u16string>> values = {}) {
    registry::Key key;
    Check(registry::Key::Create(root, std::u16string(kClasses) + path, registry::kWrite, key));
    // Without a default value the key is only created or opened, and its existing default stays as
    // it is.
    if (defaultValue) Check(key.SetString(u"", *defaultValue));
    for (const auto& [name, value] : values)
        Check(key.SetString(name, value));
}

void DeleteTree(registry::Root root, const std::u16string& path) {
    const uint32_t code = registry::DeleteTree(root, std::u16string(kClasses) + path);
    // A tree that is already gone counts as deleted, so unregistering twice succeeds.
    if (code != kErrorFileNotFound) Check(code);
}

std::optional<std::u16string> ReadString(registry::Root root, const std::u16string& path,
                                         std::u16string_view name) {
    registry::Key key;
    // A key that cannot be opened reads as absent, just like a missing value.
    if (registry::Key::Open(root, std::u16string(kClasses) + path, registry::kQueryValue, key) !=
        kErrorSuccess) {
        return std::nullopt;
    }
    return key.GetString(name);
}

// The path as LocalServer32 holds it: quoted when it holds a space, so that it is not cut there.
std::u16string CommandOf(const std::u16string& serverPath) {
    // C:\Program Files\srv.exe is stored wrapped in double quotes; a path without a space is
    // stored as it is.
    if (serverPath.find(u' ') == std::u16string::npos) return serverPath;
    return u"\"" + serverPath + u"\"";
}

std::u16string ServerPathOf(const ServerRegistration& server) {
    // An empty serverPath registers the program that is running.
    return server.serverPath.empty() ? RunningProgramPath() : server.serverPath;
}

std::u16string AppIdKeyOf(const ServerRegistration& server, std::u16string_view path) {
    // Falls back to the file name of the server path, such as srv.exe for C:\tools\srv.exe.
    return server.appIdKeyName.empty() ? std::u16string(FileNameOf(path)) : server.appIdKeyName;
}

// Exceptions other than Failure, SystemError and bad_alloc become E_FAIL.
HRESULT Guarded(const std::function<void()>& work) {
    try {
        work();
        return S_OK;
    } catch (const Failure& failure) {
        return HresultFromWin32(failure.code);
    } catch (const SystemError& error) {
        return HresultFromWin32(error.code());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

void RegisterLibrary(const TypeLibRegistration& typeLib, const std::u16string& path,
                     registry::Root root) {
    const std::u16string key = u"TypeLib\\" + FormatGuid(typeLib.libid) + u"\\" + typeLib.version;
    WriteKey(root, key, typeLib.description);
    // The library file is recorded under the version's 0\win32 subkey.
    WriteKey(root, key + u"\\0\\win32", path);
}

// Declared ahead because Unregister calls it before its definition.
void UnregisterLibrary(const TypeLibRegistration& typeLib, registry::Root root);

void Register(const ServerRegistration& server, registry::Root root) {
    const std::u16string path = ServerPathOf(server);
    const std::u16string command = CommandOf(path);
    const std::u16string appId = FormatGuid(server.appId);
    for (const ClassRegistration& c : server.classes) {
        const std::u16string clsid = FormatGuid(c.clsid);
        const std::u16string key = u"CLSID\\" + clsid;
        // With a null AppID, no AppID value is written on the class key.
        if (server.appId.IsNull()) {
            WriteKey(root, key, c.description);
        } else {
            WriteKey(root, key, c.description, {{u"AppID", appId}});
        }
        if (server.kind == ServerKind::kInprocServer) {
            WriteKey(root, key + u"\\InprocServer32", path);
            if (!server.threadingModel.empty()) {
                // A second write to InprocServer32 adds ThreadingModel without touching the
                // default value just set.
                WriteKey(root, key + u"\\InprocServer32", std::nullopt,
                         {{u"ThreadingModel", server.threadingModel}});
            }
        } else {
            // Local servers get the quoted command, while in-process servers get the bare path.
            WriteKey(root, key + u"\\LocalServer32", command);
        }
        // An empty Programmable key marks the class and holds no value.
        WriteKey(root, key + u"\\Programmable", std::nullopt);
        if (server.typeLib) WriteKey(root, key + u"\\TypeLib", FormatGuid(server.typeLib->libid));
        if (!c.progId.empty()) {
            WriteKey(root, key + u"\\ProgID", c.progId);
            WriteKey(root, c.progId, c.description);
            WriteKey(root, c.progId + u"\\CLSID", clsid);
        }
        if (!c.versionIndependentProgId.empty()) {
            WriteKey(root, key + u"\\VersionIndependentProgID", c.versionIndependentProgId);
            WriteKey(root, c.versionIndependentProgId, c.description);
            WriteKey(root, c.versionIndependentProgId + u"\\CLSID", clsid);
            if (!c.progId.empty()) {
                // CurVer links the version-independent ProgID to the versioned one only when both
                // are given.
                WriteKey(root, c.versionIndependentProgId + u"\\CurVer", c.progId);
            }
        }
    }
    if (!server.appId.IsNull()) {
        WriteKey(root, u"AppID\\" + appId, server.appName);
        // The second key, named by appIdKeyName or the server's file name, maps back to the AppID.
        WriteKey(root, u"AppID\\" + AppIdKeyOf(server, path), std::nullopt, {{u"AppID", appId}});
    }
    if (server.typeLib) RegisterLibrary(*server.typeLib, path, root);
}

// Removes a ProgID key while it still names the class.
void DeleteProgId(registry::Root root, const std::u16string& progId, const Guid& clsid) {
    if (progId.empty()) return;
    const auto named = ReadString(root, progId + u"\\CLSID", u"");
    // A ProgID that another class has claimed since is left alone, and one that does not exist is
    // skipped.
    if (named && SameGuidText(*named, FormatGuid(clsid))) DeleteTree(root, progId);
}

void Unregister(const ServerRegistration& server, registry::Root root) {
    for (const ClassRegistration& c : server.classes) {
        DeleteProgId(root, c.progId, c.clsid);
        DeleteProgId(root, c.versionIndependentProgId, c.clsid);
        // The class's whole CLSID tree is deleted, including its server and ProgID subkeys.
        DeleteTree(root, u"CLSID\\" + FormatGuid(c.clsid));
    }
    if (!server.appId.IsNull()) {
        const std::u16string appId = FormatGuid(server.appId);
        DeleteTree(root, u"AppID\\" + appId);
        // Builds the same name Register used, so serverPath and appIdKeyName have to match the
        // values given at registration.
        const std::u16string exeKey = u"AppID\\" + AppIdKeyOf(server, ServerPathOf(server));
        const auto named = ReadString(root, exeKey, u"AppID");
        if (named && SameGuidText(*named, appId)) DeleteTree(root, exeKey);
    }
    if (server.typeLib) UnregisterLibrary(*server.typeLib, root);
}

void UnregisterLibrary(const TypeLibRegistration& typeLib, registry::Root root) {
    const std::u16string lib = u"TypeLib\\" + FormatGuid(typeLib.libid);
    DeleteTree(root, lib + u"\\" + typeLib.version);
    // The library's key goes with its last version.
    registry::Key key;
    std::vector<std::u16string> versions;
    // The libid key is deleted only when it opens, lists its subkeys and has none left; any
    // failure along the way leaves it in place.
    if (registry::Key::Open(root, std::u16string(kClasses) + lib, registry::kRead, key) ==
            kErrorSuccess &&
        key.SubKeyNames(versions) == kErrorSuccess && versions.empty()) {
        DeleteTree(root, lib);
    }
}

bool IsSwitch(std::string_view argument, std::u16string_view name) {
    // Accepts - or / followed by a name; a bare - or / on its own is not a switch.
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return false;
    // Compares the rest without regard to case, so /regserver and -RegServer both match.
    return EqualsIgnoringCase(Utf8ToWide(argument.substr(1)), name);
}

}  // namespace

HRESULT RegisterServer(const ServerRegistration& server, RegistrationScope scope) {
    return Guarded([&] { Register(server, RootOf(scope)); });
}

HRESULT UnregisterServer(const ServerRegistration& server, RegistrationScope scope) {
    return Guarded([&] { Unregister(server, RootOf(scope)); });
}

HRESULT RegisterTypeLib(const TypeLibRegistration& typeLib, std::u16string_view serverPath,
                        RegistrationScope scope) {
    return Guarded([&] { RegisterLibrary(typeLib, std::u16string(serverPath), RootOf(scope)); });
}

HRESULT UnregisterTypeLib(const TypeLibRegistration& typeLib, RegistrationScope scope) {
    return Guarded([&] { UnregisterLibrary(typeLib, RootOf(scope)); });
}

HRESULT CLSIDFromProgID(std::u16string_view progId, Guid* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = Guid{};
    if (progId.empty()) return CO_E_CLASSSTRING;
    // The user's hive is read before the machine's, so a per-user ProgID takes precedence.
    for (const registry::Root root :
         {registry::Root::kCurrentUser, registry::Root::kLocalMachine}) {
        const auto text = ReadString(root, std::u16string(progId) + u"\\CLSID", u"");
        if (!text) continue;
        const auto parsed = ParseGuid(*text);
        // A ProgID whose CLSID value does not parse fails at once, without trying the machine
        // hive.
        if (!parsed) return CO_E_CLASSSTRING;
        *clsid = *parsed;
        return S_OK;
    }
    return CO_E_CLASSSTRING;
}

ServerCommandLine HandleServerCommandLine(const ServerRegistration& server,
                                          std::span<const std::string> arguments) {
    ServerCommandLine command;
    // Embedding is noted and scanning goes on; the first registration switch runs and ends the
    // scan, leaving any later arguments unread.
    for (const std::string& argument : arguments) {
        if (IsSwitch(argument, u"Embedding")) {
            command.embedding = true;
            continue;
        }
        // UnregServerPerUser sets both flags, RegServerPerUser only perUser and UnregServer only
        // unregister; RegServer sets neither, which is why it is tested separately.
        const bool perUser =
            IsSwitch(argument, u"RegServerPerUser") || IsSwitch(argument, u"UnregServerPerUser");
        const bool unregister =
            IsSwitch(argument, u"UnregServer") || IsSwitch(argument, u"UnregServerPerUser");
        if (!perUser && !unregister && !IsSwitch(argument, u"RegServer")) continue;
        const auto scope = perUser ? RegistrationScope::kCurrentUser : RegistrationScope::kMachine;
        command.result =
            unregister ? UnregisterServer(server, scope) : RegisterServer(server, scope);
        command.exit = true;
        // Any failed HRESULT gives exit code 1.
        command.exitCode = Succeeded(command.result) ? 0 : 1;
        return command;
    }
    return command;
}

std::u16string RunningProgramPath() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // The errno value is mapped to a Windows error code for the SystemError.
    if (error) throw SystemError(WinErrorFromErrno(error.value()), "cannot read /proc/self/exe");
    // The host path is turned into Windows form, which is how registered server paths are stored.
    return ToWindowsPath(program);
}

}  // namespace tarvos::platform::com
