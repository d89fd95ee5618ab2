/*
 * Translates errno values into Windows error codes and throws them as SystemError, with a message
 * naming the operation, the object and the C library's text for the error.
 */
#include "platform/win_error.h"

#include <cerrno>
#include <cstring>

namespace tarvos::platform {

uint32_t WinErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kErrorAccessDenied;
        case EEXIST:
            return kErrorFileExists;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        // On Linux EAGAIN has the same value, so it maps here too.
        case EWOULDBLOCK:
            return kErrorSharingViolation;
        case EBADF:
            return kErrorInvalidHandle;
        case EINVAL:
            return kErrorInvalidParameter;
        case ELOOP:
            return kErrorCantResolveFilename;
        case ENOTSUP:
            return kErrorNotSupported;
        // Any errno not listed above, EIO for one, is reported as a write fault.
        default:
            return kErrorWriteFault;
    }
}

// Gives messages such as "rename to /data/out.txt: File exists". Because err is a parameter, the
// text matches the code even if errno changes while the strings are built.
void ThrowErrno(int err, const std::string& operation, const std::string& object) {
    throw SystemError(WinErrorFromErrno(err), operation + " " + object + ": " + std::strerror(err));
}

}  // namespace tarvos::platform
