#pragma once
// Activation of a class of a local server.
//
// The class is looked up under "Software\Classes\CLSID\{clsid}\LocalServer32" of
// HKEY_CURRENT_USER first, then HKEY_LOCAL_MACHINE. When a server of that class runs for the
// calling account, the object comes from it; otherwise the registered program is started (its
// Windows path mapped to the host, with "-Embedding" after the registered arguments), detached
// from the caller, and activation waits until it serves the class. Concurrent activations of one
// class by one account start one server between them.
//
// The connection is a Unix socket in "<machine root>/com/<uid>/", a folder of the account's own
// (0700) that no other account can enter; both ends check that the other runs as the same account.

#include <cstdint>

#include "platform/com/class_context.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/remote_object.h"

namespace tarvos::platform::com {

// A new object of the class, through its interface `iid`. Failures: CO_E_NOTINITIALIZED (the
// thread has not called CoInitializeEx), REGDB_E_CLASSNOTREG (no local server registered, or
// clsContext without CLSCTX_LOCAL_SERVER), CO_E_SERVER_EXEC_FAILURE (the program could not be
// started or did not serve the class within 10 seconds), E_ACCESSDENIED (the socket folder or the
// listening server belongs to another account), E_NOINTERFACE, or what the class factory returned.
HRESULT CoCreateInstance(const Guid& clsid, uint32_t clsContext, const Guid& iid,
                         RemoteObject& out);

}  // namespace tarvos::platform::com
