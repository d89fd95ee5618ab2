#pragma once
// In-process servers: a library registered under
// "Software\Classes\CLSID\{clsid}\InprocServer32" (HKEY_CURRENT_USER first, then
// HKEY_LOCAL_MACHINE; the default value is the library's Windows path) and exporting
//
//   extern "C" HRESULT DllGetClassObject(const Guid& clsid, const Guid& iid, void** object);
//
// Activation loads the library once per process and keeps it loaded until the process ends (an
// object's code must stay while anyone holds it; CoFreeUnusedLibraries is not offered).

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace tarvos::platform::com {

// The library's entry, as the activation calls it.
using DllGetClassObjectFunction = HRESULT(const Guid& clsid, const Guid& iid, void** object);

// CoGetClassObject with CLSCTX_INPROC_SERVER: the class object of a registered library.
// REGDB_E_CLASSNOTREG when no library is registered for the class or clsContext lacks
// CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND when the library cannot be loaded, CO_E_ERRORINDLL when
// it lacks DllGetClassObject, else what DllGetClassObject returned. Needs CoInitializeEx.
HRESULT CoGetClassObject(const Guid& clsid, uint32_t clsContext, const Guid& iid, void** object);

// CoCreateInstance of an in-process class: its class object's CreateInstance. Failures as above,
// CO_E_NOTINITIALIZED without CoInitializeEx, CLASS_E_NOAGGREGATION for an outer object.
HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, uint32_t clsContext, const Guid& iid,
                         void** object);

}  // namespace tarvos::platform::com
