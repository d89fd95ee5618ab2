/*
 * Turns DriveMgr's and the key store's integer results into messages for the user. CofferFailure
 * picks, for each CofferCall, the code that means success and returns nullopt for it: DM_OK for
 * create, DM_OPEN_DONE for open and DM_CLOSE_DONE for close. Change results go to ChangeFailure,
 * and password-change results go to PasswordChangeFailure, which accepts RIZU_OK. Unlisted codes
 * get the number appended by WithCode, and change failures that are known system error codes get a
 * plain cause first. CofferStateName stands apart and turns GetCofferStatus's answer into a word.
 */
#include "coffer_messages.h"

#include <string_view>

#include "drivemgr/status.h"
#include "keyvault/status.h"
#include "platform/win_error.h"

namespace tarvos::cli {
namespace {

// For example, ("the Coffer could not be opened", 5) gives "the Coffer could not be opened (code
// 5)".
std::string WithCode(std::string_view text, int32_t result) {
    return std::string(text) + " (code " + std::to_string(result) + ")";
}

// System error codes a resize or move passes on.
std::optional<std::string> SystemErrorText(int32_t code) {
    // Two pairs of codes share one text each: file and path not found, and file exists and already
    // exists.
    switch (code) {
        case platform::kErrorFileNotFound:
        case platform::kErrorPathNotFound:
            return "a file or folder was not found";
        case platform::kErrorAccessDenied:
            return "access was denied";
        case platform::kErrorSharingViolation:
            return "the image is in use by another program";
        case platform::kErrorFileExists:
        case platform::kErrorAlreadyExists:
            return "a file of that name is already there";
        case platform::kErrorDiskFull:
            return "the disk is full";
        default:
            return std::nullopt;
    }
}

// DM_OK is the only success. The named DM_CHANGE_ codes get fixed texts with no code. Any other
// value is tried as a system error, so the disk-full code gives "the change failed: the disk is
// full; the Coffer was left as it was (code N)".
std::optional<std::string> ChangeFailure(int32_t result) {
    switch (result) {
        case DM_OK:
            return std::nullopt;
        case DM_CHANGE_NO_PATH:
            return "no image path was given";
        case DM_CHANGE_NO_IMAGE_EXTENSION:
            return "the image's name must end in .vmdf";
        case DM_CHANGE_NO_FREE_SPACE:
            return "there is not enough free space on the target drive; the Coffer was left as "
                   "it was";
        case DM_CHANGE_COPY_DIFFERS:
            return "a copied file differed from its original; the Coffer was left as it was";
        case DM_CHANGE_SAME_PATH:
            return "the Coffer's image is already at that path";
        case DM_CHANGE_IMAGE_NOT_FOUND:
            return "the Coffer's current image could not be found";
        case DM_CHANGE_RENAME_FAILED:
            return "the new image could not be put in place of the old one";
        default:
            if (auto text = SystemErrorText(result)) {
                return WithCode("the change failed: " + *text + "; the Coffer was left as it was",
                                result);
            }
            return WithCode("the change failed; the Coffer was left as it was", result);
    }
}

// The cases mix key store codes and DM_FAILED, so one switch covers answers from either side;
// RIZU_OK is the only success.
std::optional<std::string> PasswordChangeFailure(int32_t result) {
    switch (result) {
        case RIZU_OK:
            return std::nullopt;
        case RIZU_E_WRONG_PASSWORD:
            return "the current password is wrong; nothing was changed";
        case DM_FAILED:  // also the key store's RIZU_E_INVALID_ARGUMENT
            return "there is no Coffer for this account, or a password was empty; nothing was "
                   "changed";
        case RIZU_E_IMAGE_DAMAGED:
            return "the Coffer's image is missing or damaged";
        case RIZU_E_IMAGE_VERSION:
            return "the Coffer's image is newer than this program can handle";
        case RIZU_E_IO:
            return "the Coffer's image could not be written (it may be in use)";
        default:
            return WithCode("the password could not be changed", result);
    }
}

}  // namespace

std::optional<std::string> CofferFailure(CofferCall call, int32_t result) {
    switch (call) {
        case CofferCall::kCreate:
            if (result == DM_OK) return std::nullopt;
            return WithCode(
                "the Coffer could not be created (is the folder writable, is there room, is "
                "another Coffer open?)",
                result);
        case CofferCall::kOpen:
            // Open and close have their own success codes instead of DM_OK.
            if (result == DM_OPEN_DONE) return std::nullopt;
            if (result == DM_OPEN_NOT_INSERTED) {
                return "the image could not be inserted: the stored password does not open it, "
                       "or it is damaged or missing";
            }
            // DM_ANY_FAILURE is worded differently per call: for open it may mean already open,
            // for close it means not open.
            if (result == DM_ANY_FAILURE)
                return "the Coffer is already open, or could not be opened";
            return WithCode("the Coffer could not be opened", result);
        case CofferCall::kClose:
            if (result == DM_CLOSE_DONE) return std::nullopt;
            if (result == DM_CLOSE_NOT_HIDDEN) {
                return "the Coffer could not be closed (are files on it in use?)";
            }
            if (result == DM_ANY_FAILURE) return "the Coffer is not open";
            return WithCode("the Coffer could not be closed", result);
        case CofferCall::kChange:
            return ChangeFailure(result);
        case CofferCall::kChangePassword:
            return PasswordChangeFailure(result);
    }
    // Reached only for a CofferCall value outside the listed ones.
    return WithCode("unknown answer", result);
}

// Any answer other than open or closed, error codes included, reads as "none".
std::string_view CofferStateName(int32_t status) {
    if (status == DM_STATUS_OPEN) return "open";
    if (status == DM_STATUS_CLOSED) return "closed";
    return "none";
}

}  // namespace tarvos::cli
