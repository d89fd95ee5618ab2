#pragma once
// The authentication methods callers reach through IAuthGate and IQarnPasswordProvider. Each one
// shows at most one dialog and reports its outcome as a result code (0, 1, 10, 19); they run on the
// server's UI thread.

#include <cstdint>
#include <string>

namespace tarvos::authgate {

struct MethodOutcome {
    int32_t result = 1;
    int32_t endCode = 0;  // written through the caller's end-code pointer
    int32_t passwordType = 0;
    std::u16string password;
};

MethodOutcome AuthenticationTerminate(int32_t kind);
MethodOutcome AuthenticationSecurity(long owner, const std::u16string* caption,
                                     int32_t captionLength, int32_t kind, int32_t identifier);
MethodOutcome Authentication(long owner, int32_t identifier);
MethodOutcome AuthenticationEx2(long owner, const std::u16string& file, int32_t identifier);
MethodOutcome AuthenticationEx(long owner, int32_t kind, int32_t identifier);

int32_t VerifyPassword(std::u16string_view password);

}  // namespace tarvos::authgate
