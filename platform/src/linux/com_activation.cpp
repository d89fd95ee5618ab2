// Activation: finding the class's running server or starting its program, then asking its class
// object for a new object.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com_class_keys.h"
#include "com_client_connection.h"
#include "com_socket_folder.h"
#include "detached_start.h"
#include "platform/com/activation.h"
#include "platform/com/initialize.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "process_liveness.h"
#include "service_internal.h"

extern char** environ;

namespace tarvos::platform::com {
namespace {

using Clock = std::chrono::steady_clock;

// How long an activation waits for a started server to serve its class.
constexpr auto kServerStartTimeout = std::chrono::seconds(10);
// How long it waits for the class object's answer (the server's apartment may be busy with a call
// of another client).
constexpr auto kCreateTimeout = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(10);

struct Failure {
    HRESULT result;
};

// The registered server command: HKEY_CURRENT_USER's classes over HKEY_LOCAL_MACHINE's.
std::optional<std::u16string> RegisteredServer(const Guid& clsid) {
    return detail::RegisteredServerValue(clsid, u"LocalServer32");
}

// The server's environment: the caller's, with the machine root the caller uses.
std::vector<std::string> ServerEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "TARVOS_ROOT=", 12) != 0) environment.emplace_back(*entry);
    }
    environment.push_back("TARVOS_ROOT=" + MachineRoot().string());
    return environment;
}

// Starts the server program; its pid. Throws Failure.
pid_t StartServer(const std::u16string& command, const UniqueFd& folder, const Guid& clsid) {
    platform::detail::DetachedStart start;
    std::vector<std::string> registered;
    if (!service_detail::ParseImagePath(command, start.program, registered)) {
        throw Failure{CO_E_SERVER_EXEC_FAILURE};
    }
    start.arguments.push_back(start.program);
    start.arguments.insert(start.arguments.end(), registered.begin(), registered.end());
    start.arguments.emplace_back("-Embedding");
    start.environment = ServerEnvironment();
    const std::string logName = detail::FileNameFor(clsid, ".log");
    const UniqueFd log(::openat(folder.get(), logName.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!log.valid()) throw Failure{CO_E_SERVER_EXEC_FAILURE};
    start.output = log.get();
    try {
        return platform::detail::StartDetachedProcess(start);
    } catch (const SystemError&) {
        throw Failure{CO_E_SERVER_EXEC_FAILURE};
    }
}

// A connection to the class's server, starting it when none runs. Throws Failure.
UniqueFd ConnectOrStart(const Guid& clsid, const std::u16string& command, const UniqueFd& folder,
                        Clock::time_point deadline) {
    UniqueFd socket;
    const auto tryConnect = [&] {
        const auto result = detail::ConnectToClass(folder, clsid, socket);
        if (result == detail::ConnectResult::kOtherAccount) throw Failure{E_ACCESSDENIED};
        return result == detail::ConnectResult::kConnected;
    };
    if (tryConnect()) return socket;
    // One start at a time: whoever waited here finds the server the first one started.
    const UniqueFd startLock = detail::LockClassFile(folder, clsid, ".start", deadline);
    if (!startLock.valid()) throw Failure{CO_E_SERVER_EXEC_FAILURE};
    if (tryConnect()) return socket;
    const pid_t server = StartServer(command, folder, clsid);
    while (Clock::now() < deadline) {
        if (tryConnect()) return socket;
        if (ProcessGone(server)) throw Failure{CO_E_SERVER_EXEC_FAILURE};
        std::this_thread::sleep_for(kPoll);
    }
    throw Failure{CO_E_SERVER_EXEC_FAILURE};
}

}  // namespace

HRESULT CoCreateInstance(const Guid& clsid, uint32_t clsContext, const Guid& iid,
                         RemoteObject& out) {
    out.Release();
    if (!IsComInitialized()) return CO_E_NOTINITIALIZED;
    if ((clsContext & CLSCTX_LOCAL_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    try {
        const auto command = RegisteredServer(clsid);
        if (!command) return REGDB_E_CLASSNOTREG;
        const UniqueFd folder = detail::OpenAccountFolder();
        const auto deadline = Clock::now() + kServerStartTimeout;
        for (;;) {
            auto connection = std::make_shared<detail::ClientConnection>(
                ConnectOrStart(clsid, *command, folder, deadline));
            wire::Message request;
            request.kind = wire::Kind::kCreateInstance;
            request.clsid = clsid;
            request.iid = iid;
            wire::Message reply;
            HRESULT hr = connection->Call(std::move(request), reply, Clock::now() + kCreateTimeout);
            if (Succeeded(hr)) hr = reply.result;
            // A server that was ending when we reached it: the next one is started.
            if (hr == CO_E_SERVER_STOPPING || hr == RPC_S_SERVER_UNAVAILABLE) {
                if (Clock::now() >= deadline) return CO_E_SERVER_EXEC_FAILURE;
                std::this_thread::sleep_for(kPoll);
                continue;
            }
            if (Failed(hr)) return hr;
            out = RemoteObject(std::move(connection), reply.objectId, iid);
            return S_OK;
        }
    } catch (const Failure& failure) {
        return failure.result;
    } catch (const SystemError& error) {
        return error.code() == kErrorAccessDenied ? E_ACCESSDENIED : HresultFromWin32(error.code());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

}  // namespace tarvos::platform::com
