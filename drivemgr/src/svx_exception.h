#pragma once
// The error object thrown inside DriveMgr: an application code (what failed) and a detail code
// (the drive library's result or the system error behind it, else 0). Export functions catch it.

#include <cstdint>
#include <exception>
#include <string>

#include "drivemgr/status.h"

namespace tarvos::drivemgr {

// Application codes.
enum SvxCode : int32_t {
    kSvxGeneral = 0,
    kSvxAuthKey = 3,
    kSvxGuest = 11,
    kSvxStartupState = 6001,
    kSvxWorkerThread = 6026,
    kSvxNoFreeSpace = DM_CHANGE_NO_FREE_SPACE,
    kSvxMediaRemove = 6103,
    kSvxMountThread = 6104,
    kSvxImageFile = 6106,
    kSvxMediaInsert = 6107,
    kSvxDiskOpen = 6108,
    kSvxDiskShow = 6109,
    kSvxLockable = 6111,
    kSvxResizeSource = DM_CHANGE_IMAGE_NOT_FOUND,
    kSvxHeader = 6114,
    kSvxCopyFiles = 6118,
    kSvxUnmount = 6119,
    kSvxDiskHide = 6121,
    kSvxDiskClose = 6122,
    kSvxDirectCall = 6125,
    kSvxRenameTemp = DM_CHANGE_RENAME_FAILED,
    kSvxCopyDiffers = DM_CHANGE_COPY_DIFFERS,
    kSvxSamePath = DM_CHANGE_SAME_PATH,
    kSvxInvalidImage = 6995,
};

class CSVXException : public std::exception {
public:
    CSVXException(int32_t apCode, int32_t apiCode);

    int32_t ApCode() const noexcept { return apCode_; }
    int32_t ApiCode() const noexcept { return apiCode_; }
    // "AP error code = [%d], API error code = [%d]"
    const std::string& Text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // Writes the error to the log.
    void Report() const;

private:
    int32_t apCode_;
    int32_t apiCode_;
    std::string text_;
};

}  // namespace tarvos::drivemgr
