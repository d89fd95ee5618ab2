/*
 * Builds the exception that carries a Win32-style code and a message. A code alone gets a fixed
 * English text for the codes listed below, and "System error N." for any other code. A code given
 * with text keeps that text as given. what() returns the stored text.
 */
#include "produtil/exception_utility.h"

#include <utility>

#include "platform/win_error.h"

namespace {

std::string SystemText(uint32_t code) {
    using namespace tarvos::platform;
    switch (code) {
        case kErrorSuccess:
            return "The operation completed successfully.";
        case kErrorFileNotFound:
            return "The system cannot find the file specified.";
        case kErrorPathNotFound:
            return "The system cannot find the path specified.";
        case kErrorAccessDenied:
            return "Access is denied.";
        case kErrorInvalidHandle:
            return "The handle is invalid.";
        case kErrorNotEnoughMemory:
            return "Not enough memory resources are available to process this command.";
        case kErrorSharingViolation:
            return "The process cannot access the file because it is being used by another "
                   "process.";
        case kErrorNotSupported:
            return "The request is not supported.";
        case kErrorFileExists:
            return "The file exists.";
        case kErrorInvalidParameter:
            return "The parameter is incorrect.";
        case kErrorDiskFull:
            return "There is not enough space on the disk.";
        case kErrorInvalidName:
            return "The filename, directory name, or volume label syntax is incorrect.";
        case kErrorAlreadyExists:
            return "Cannot create a file when that file already exists.";
        case kErrorNoMoreItems:
            return "No more data is available.";
        case kErrorNoneMapped:
            return "No mapping between account names and security IDs was done.";
        default:
            // For example, the unlisted code 1392 gives "System error 1392.".
            return "System error " + std::to_string(code) + ".";
    }
}

}  // namespace

// The text is made once and stored, so the pointer from what() stays valid as long as the
// exception object lives.
ExceptionUtility::ExceptionUtility(uint32_t code) : code_(code), text_(SystemText(code)) {}

ExceptionUtility::ExceptionUtility(uint32_t code, std::string text)
    : code_(code), text_(std::move(text)) {}

const char* ExceptionUtility::what() const noexcept {
    return text_.c_str();
}
