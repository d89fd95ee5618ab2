#pragma once
// The stub's automatic authentication through the suite's authentication shell (AuthGate): the
// shell asks for the file's password or the owner's master password, and the stub decrypts with
// what it hands back.

#include "automatic_authentication.h"

namespace tarvos::sealstub {

class AuthGateAuthenticator final : public AutomaticAuthenticator {
public:
    // 32 when the shell cannot be created or its call fails (the stub's own dialog shows then),
    // the shell's result when the user did not authenticate, else what the decryption led to.
    uint32_t Authenticate(const StubContext& context) override;
};

}  // namespace tarvos::sealstub
