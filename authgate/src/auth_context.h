#pragma once
// What one authentication call knows and learns: filled by the method, handed to the dialog and
// read back after it closed.

#include <cstdint>
#include <string>

#include "platform/secret.h"

namespace tarvos::authgate {

// Password types a caller learns.
inline constexpr int32_t kFilePassword = 0;
inline constexpr int32_t kMasterPassword = 1;

struct AuthContext {
    AuthContext() = default;
    AuthContext(const AuthContext&) = default;
    AuthContext& operator=(const AuthContext&) = default;
    ~AuthContext() { platform::WipeContents(password); }

    std::u16string password;  // the accepted password
    int32_t passwordType = kFilePassword;
    std::u16string accountSid;
    bool hasFileList = false;
    std::u16string listPath;  // Windows path of the file-list file
};

}  // namespace tarvos::authgate
