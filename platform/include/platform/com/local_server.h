#pragma once
// The server side of a local server program: its class objects, its connections and its
// lifetime. One LocalServer exists per process while it serves; CoRegisterClassObject and
// CoRevokeClassObject act on it.
//
//   int main(int argc, char** argv) {
//       const auto command = com::HandleServerCommandLine(registration, {argv + 1, argv + argc});
//       if (command.exit) return command.exitCode;
//       com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
//       com::QueueApartment apartment;
//       com::LocalServer server(apartment, [&] { apartment.Quit(); });
//       uint32_t cookie = 0;
//       com::CoRegisterClassObject(clsid, com::MakeClassFactory(...), com::CLSCTX_LOCAL_SERVER,
//                                  com::REGCLS_MULTIPLEUSE, &cookie);
//       apartment.Run();  // a Qt program: app.exec(), and quit = QCoreApplication::quit
//       com::CoRevokeClassObject(cookie);
//       com::CoUninitialize();
//   }
//
// Lifetime: the server counts the objects its clients hold. Once none has been held for the
// linger time (5 seconds; from the start when no client ever came), it revokes its class objects
// (new activations start another server), waits the revoke pause (1 second) and calls `quit` on
// its apartment.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/com/apartment.h"
#include "platform/com/class_context.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/server_object.h"

namespace tarvos::platform::com {

inline constexpr uint32_t REGCLS_SINGLEUSE = 0;
inline constexpr uint32_t REGCLS_MULTIPLEUSE = 1;

struct LocalServerOptions {
    std::chrono::milliseconds linger{5000};
    std::chrono::milliseconds revokePause{1000};
};

class LocalServer {
public:
    // Throws std::logic_error when another LocalServer of the process is alive, SystemError when
    // the socket threads cannot start.
    LocalServer(Apartment& apartment, std::function<void()> quit, LocalServerOptions options = {});
    // Revokes what is still registered and closes every connection; every object is released.
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // The objects clients hold now.
    uint32_t ObjectCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Serves the class from this process: CO_E_NOTINITIALIZED without CoInitializeEx, E_UNEXPECTED
// without a LocalServer, E_INVALIDARG unless clsContext holds CLSCTX_LOCAL_SERVER and flags are
// REGCLS_MULTIPLEUSE, CO_E_OBJISREG when a server of the account serves the class already.
HRESULT CoRegisterClassObject(const Guid& clsid, std::shared_ptr<ClassFactory> factory,
                              uint32_t clsContext, uint32_t flags, uint32_t* cookie);
// Stops serving the class (CO_E_OBJNOTREG for an unknown cookie); objects already made live on.
HRESULT CoRevokeClassObject(uint32_t cookie);

}  // namespace tarvos::platform::com
