#include "coffer_messages.h"

#include <string_view>

namespace tarvos::cli {
namespace {

constexpr int32_t kStatusOpen = 2;
constexpr int32_t kStatusClosed = 1;

std::string WithCode(std::string_view text, int32_t result) {
    return std::string(text) + " (code " + std::to_string(result) + ")";
}

// System error codes a resize or move passes on.
std::optional<std::string> SystemErrorText(int32_t code) {
    switch (code) {
        case 2:
        case 3:
            return "a file or folder was not found";
        case 5:
            return "access was denied";
        case 32:
            return "the image is in use by another program";
        case 80:
        case 183:
            return "a file of that name is already there";
        case 112:
            return "the disk is full";
        default:
            return std::nullopt;
    }
}

std::optional<std::string> ChangeFailure(int32_t result) {
    switch (result) {
        case 0:
            return std::nullopt;
        case 3007:
            return "no image path was given";
        case 3005:
            return "the image's name must end in .vmdf";
        case 6102:
            return "there is not enough free space on the target drive; the Coffer was left as "
                   "it was";
        case 6127:
            return "a copied file differed from its original; the Coffer was left as it was";
        case 6128:
            return "the Coffer's image is already at that path";
        case 6112:
            return "the Coffer's current image could not be found";
        case 6126:
            return "the new image could not be put in place of the old one";
        default:
            if (auto text = SystemErrorText(result)) {
                return WithCode("the change failed: " + *text + "; the Coffer was left as it was",
                                result);
            }
            return WithCode("the change failed; the Coffer was left as it was", result);
    }
}

std::optional<std::string> PasswordChangeFailure(int32_t result) {
    switch (result) {
        case 0:
            return std::nullopt;
        case 12:
            return "the current password is wrong; nothing was changed";
        case 1:
            return "there is no Coffer for this account, or a password was empty; nothing was "
                   "changed";
        case 13:
            return "the Coffer's image is missing or damaged";
        case 14:
            return "the Coffer's image is newer than this program can handle";
        case 8:
            return "the Coffer's image could not be written (it may be in use)";
        default:
            return WithCode("the password could not be changed", result);
    }
}

}  // namespace

std::optional<std::string> CofferFailure(CofferCall call, int32_t result) {
    switch (call) {
        case CofferCall::kCreate:
            if (result == 0) return std::nullopt;
            return WithCode(
                "the Coffer could not be created (is the folder writable, is there room, is "
                "another Coffer open?)",
                result);
        case CofferCall::kOpen:
            if (result == kStatusOpen) return std::nullopt;
            if (result == 3) {
                return "the image could not be inserted: the stored password does not open it, "
                       "or it is damaged or missing";
            }
            if (result == 65535) return "the Coffer is already open, or could not be opened";
            return WithCode("the Coffer could not be opened", result);
        case CofferCall::kClose:
            if (result == 1) return std::nullopt;
            if (result == 0) return "the Coffer could not be closed (are files on it in use?)";
            if (result == 65535) return "the Coffer is not open";
            return WithCode("the Coffer could not be closed", result);
        case CofferCall::kChange:
            return ChangeFailure(result);
        case CofferCall::kChangePassword:
            return PasswordChangeFailure(result);
    }
    return WithCode("unknown answer", result);
}

std::string_view CofferStateName(int32_t status) {
    if (status == kStatusOpen) return "open";
    if (status == kStatusClosed) return "closed";
    return "none";
}

}  // namespace tarvos::cli
