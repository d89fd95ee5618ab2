#pragma once
// Authentication before the stub's own dialog: the suite's authentication shell asks for the
// password when the suite is installed, and the stub decrypts with what it hands back.

#include <cstdint>
#include <string>

#include "decrypt_request.h"

namespace tarvos::sealstub {

enum AuthenticationResult : uint32_t {
    kAuthenticationHandled = 0,  // decrypted, or the user gave up in the shell's dialog
    kShowOwnDialog = 10,
    kShellUnavailable = 32,  // the shell cannot be created: the stub's own dialog shows
};

class AutomaticAuthenticator {
public:
    virtual ~AutomaticAuthenticator() = default;
    virtual uint32_t Authenticate(const StubContext& context) = 0;
};

// What the shell's answer leads to, once it authenticated the user: the master password (type 1)
// opens the key store and decrypts through slot 2 with its key 0, any other type is the file's
// password. Returns 0, or 10 when the key store's folder is unknown.
uint32_t DecryptAfterAuthentication(const StubContext& context, int32_t passwordType,
                                    std::u16string_view password);

}  // namespace tarvos::sealstub
