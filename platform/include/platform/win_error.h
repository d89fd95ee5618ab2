#pragma once
// Win32-style error codes reported by the platform layer, and the exception that carries them.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarvos::platform {

enum WinError : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorNotSupported = 50,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorInvalidName = 123,
    kErrorModNotFound = 126,
    kErrorProcNotFound = 127,
    kErrorAlreadyExists = 183,
    kErrorBadExeFormat = 193,
    kErrorFilenameExcedRange = 206,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorNotOwner = 288,
    kErrorTooManyPosts = 298,
    kErrorInvalidAccess = 12,
    kErrorBadPathname = 161,
    kErrorKeyDeleted = 1018,
    kErrorNoneMapped = 1332,
    kErrorCantResolveFilename = 1921,
};

// Maps an errno value to the closest Win32 error code.
uint32_t WinErrorFromErrno(int err);

class SystemError : public std::runtime_error {
public:
    SystemError(uint32_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
    uint32_t code() const noexcept { return code_; }

private:
    uint32_t code_;
};

// Throws SystemError for errno, naming the operation and the object it failed on.
[[noreturn]] void ThrowErrno(int err, const std::string& operation, const std::string& object);

}  // namespace tarvos::platform
