#pragma once
// The stub's start-up: the restricted-account check, the single-instance mutex, the automatic
// authentication and, when that leaves it to the stub, its own dialog.

#include <functional>
#include <string_view>

#include "automatic_authentication.h"
#include "decrypt_request.h"

namespace tarvos::sealstub {

inline constexpr int kExitOk = 0;
inline constexpr int kExitAnotherInstance = 1;

struct StartupSteps {
    AutomaticAuthenticator& authenticator;
    // Shows the stub's own dialog modally.
    std::function<void(const StubContext&)> showDialog;
    std::function<bool(std::u16string_view stubPath)> isRestricted;
};

// The program's exit code.
int RunStub(const StubContext& context, const StartupSteps& steps);

}  // namespace tarvos::sealstub
