#pragma once
// The open and close operations on a file manager, and the Coffer shown in the file manager.

#include <cstdint>
#include <functional>

#include "psd_file_manager.h"

namespace tarvos::driveui {

// Asks the user for the master password: DU_OK when accepted, DU_NOT_AUTHENTICATED when
// refused or cancelled, DU_FAILED when the authentication shell cannot be reached.
using Authenticator = std::function<int32_t(long owner)>;
// AuthGate's ASF_Authentication.
int32_t AuthenticateWithAuthGate(long owner);

// Shows the open Coffer in the file manager (fresh state unless skipCheck); 0 when shown.
int32_t ShowOpenCoffer(CPSDFileManager& manager, bool skipCheck);

// 0 open (also when it already was); 1001 no Coffer; 2002 not authenticated; 2003 failed. A
// Coffer it opens is shown in the file manager.
int32_t PSDOpenOperation(CPSDFileManager* manager, long owner,
                         const Authenticator& authenticate = AuthenticateWithAuthGate);
// 0 closed (also when it already was); 1001 no Coffer; 2002 the user declined; 2003 failed.
int32_t PSDCloseOperation(CPSDFileManager* manager, long owner);

}  // namespace tarvos::driveui
