// The exported calls: arguments checked and converted, failures turned into result codes.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "disk_creation.h"
#include "disk_error.h"
#include "drive_request_client.h"
#include "image_file.h"
#include "media_requests.h"
#include "platform/win_error.h"
#include "result_code.h"
#include "vdiskutil/vdiskutil.h"
#include "virtual_disks.h"

namespace {

using namespace tarvos::vdisk;
namespace platform = tarvos::platform;

// Number of bytes copied into the caller's buffer for a header request.
constexpr size_t kHeaderRequestSize = 2256;
// The two request kinds VIZUV_ReadDiskFileHeader accepts: the raw header or its version.
constexpr int32_t kRequestHeader = 2;
constexpr int32_t kRequestVersion = 3;
// A flag of 1 marks the service itself as the caller, so it acts directly instead of posting to
// itself.
constexpr int32_t kCalledByService = 1;
// A label is read up to 16 bytes even when no terminating zero comes within them.
constexpr size_t kLabelBytes = 16;

// The service attaches and mounts for callers that are not the system account.
bool PostsToService(int32_t flag) {
    // The system account always acts directly; any other account posts unless the flag marks it as
    // the service.
    return flag != kCalledByService && ::geteuid() != 0;
}

// Serving an image and taking it down need the system account; anyone else asks the service.
bool AsksService() {
    // Unlike PostsToService, this consults no flag, so even the service asks through the media
    // requests unless it runs as the system account.
    return ::geteuid() != 0;
}

// The image path is made absolute before it is sent, so it does not depend on this process's
// working folder; a label is cut to 255 bytes.
uint32_t AskService(MediaCommand command, int32_t disk, const char* imagePath, AuthKey key,
                    const char* label) {
    MediaRequest request;
    request.command = command;
    request.disk = disk;
    std::copy(key.begin(), key.end(), request.key.begin());
    if (label != nullptr) request.label.assign(label, strnlen(label, 255));
    request.image = std::filesystem::absolute(ImageHostPath(imagePath));
    return PostMediaRequest(request);
}

// Used by unmount and remove, which carry no image, key or label.
uint32_t AskService(MediaCommand command, int32_t disk) {
    MediaRequest request;
    request.command = command;
    request.disk = disk;
    return PostMediaRequest(request);
}

// A null label gives empty text; for example, 16 non-zero bytes give a 16-character label.
std::string LabelText(const void* label) {
    if (label == nullptr) return {};
    const auto* text = static_cast<const char*>(label);
    return std::string(text, strnlen(text, kLabelBytes));
}

// Turns a null pointer into empty text.
std::string OptionalText(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t VIZUV_CreateDiskFile(const char* imagePath,
                                                                    uint32_t imageSizeMB,
                                                                    const uint8_t* authKey,
                                                                    int32_t keyLength) {
    return int32_t(ResultOf([&] {
        // The key is checked before any file is touched, so a bad key never leaves a half-made
        // image.
        const AuthKey key = CheckedAuthKey(authKey, keyLength);
        CreateCoffer(ImageHostPath(imagePath), imageSizeMB, key);
        return uint32_t(kDiskOk);
    }));
}

__attribute__((visibility("default"))) int32_t VIZUV_ValidateDiskFile(const char* imagePath,
                                                                      const uint8_t* authKey,
                                                                      int32_t keyLength) {
    return int32_t(ResultOf([&] {
        const AuthKey key = CheckedAuthKey(authKey, keyLength);
        // Only whether the image opens with the key is reported; a failure is thrown and becomes
        // the result.
        OpenImage(ImageHostPath(imagePath), key);
        return uint32_t(kDiskOk);
    }));
}

__attribute__((visibility("default"))) int32_t VIZUV_ReadDiskFileHeader(const char* imagePath,
                                                                        int32_t request, void* out,
                                                                        uint32_t* value) {
    return int32_t(ResultOf([&] {
        // A null buffer or an unknown request kind is returned as invalid parameter instead of
        // being thrown.
        if (out == nullptr || (request != kRequestHeader && request != kRequestVersion)) {
            return uint32_t(platform::kErrorInvalidParameter);
        }
        const HeaderBytes header = ReadImageHeader(ImageHostPath(imagePath));
        if (request == kRequestHeader) {
            // For example, request 2 copies 2256 bytes and stores 2256 in value when it is given;
            // request 3 copies only the version field and leaves value untouched.
            std::memcpy(out, header.data(), kHeaderRequestSize);
            if (value != nullptr) *value = uint32_t(kHeaderRequestSize);
        } else {
            const HeaderInfo info = ReadHeaderInfo(header);
            std::memcpy(out, &info.version, sizeof info.version);
        }
        return uint32_t(kDiskOk);
    }));
}

__attribute__((visibility("default"))) int32_t VIZUV_DiskMount(int32_t disk, const char* imagePath,
                                                               const uint8_t* authKey,
                                                               int32_t keyLength,
                                                               const char* label) {
    return int32_t(ResultOf([&] {
        // The key is checked before deciding who acts, so a bad key fails the same way on both
        // paths.
        const AuthKey key = CheckedAuthKey(authKey, keyLength);
        if (AsksService()) return AskService(MediaCommand::kMount, disk, imagePath, key, label);
        // The last argument is the code returned when the disk already holds media; on the direct
        // path it is the only difference from VIZUV_MediaInsert.
        return MountDisk(disk, ImageHostPath(imagePath), key, OptionalText(label),
                         kDiskAlreadyMounted);
    }));
}

__attribute__((visibility("default"))) int32_t VIZUV_MediaInsert(int32_t disk,
                                                                 const char* imagePath,
                                                                 const uint8_t* authKey,
                                                                 int32_t keyLength,
                                                                 const char* label) {
    return int32_t(ResultOf([&] {
        const AuthKey key = CheckedAuthKey(authKey, keyLength);
        if (AsksService()) return AskService(MediaCommand::kInsert, disk, imagePath, key, label);
        return MountDisk(disk, ImageHostPath(imagePath), key, OptionalText(label),
                         kDiskAlreadyInserted);
    }));
}

__attribute__((visibility("default"))) uint32_t VIZUV_DiskOpen(int32_t disk, int32_t flag) {
    // Open, show, hide and close go through the drive request block; mount, insert, unmount and
    // remove go through the media requests instead.
    return ResultOf([&] {
        return PostsToService(flag) ? PostDriveRequest(DriveCommand::kOpen, disk, nullptr)
                                    : OpenDisk(disk);
    });
}

__attribute__((visibility("default"))) uint32_t VIZUV_DiskShow(int32_t disk, const void* label,
                                                               int32_t flag) {
    return ResultOf([&] {
        // The label is converted once for either path; PostDriveRequest cuts it further, to 15
        // bytes.
        const std::string text = LabelText(label);
        return PostsToService(flag) ? PostDriveRequest(DriveCommand::kShow, disk, text.c_str())
                                    : ShowDisk(disk, text);
    });
}

__attribute__((visibility("default"))) uint32_t VIZUV_DiskHide(int32_t disk, int32_t flag) {
    return ResultOf([&] {
        return PostsToService(flag) ? PostDriveRequest(DriveCommand::kHide, disk, nullptr)
                                    : HideDisk(disk);
    });
}

__attribute__((visibility("default"))) uint32_t VIZUV_DiskClose(int32_t disk, int32_t flag) {
    return ResultOf([&] {
        return PostsToService(flag) ? PostDriveRequest(DriveCommand::kClose, disk, nullptr)
                                    : CloseDisk(disk);
    });
}

__attribute__((visibility("default"))) int32_t VIZUV_DiskUnMount(int32_t disk) {
    return int32_t(ResultOf([&] {
        return AsksService() ? AskService(MediaCommand::kUnmount, disk) : UnmountDisk(disk);
    }));
}

__attribute__((visibility("default"))) uint32_t VIZUV_MediaRemove(int32_t disk) {
    return ResultOf([&] {
        return AsksService() ? AskService(MediaCommand::kRemove, disk) : RemoveMedia(disk);
    });
}

// The ticket service's side of the media requests: the listening socket, then serving it until
// stopFd becomes readable.
__attribute__((visibility("default"))) int32_t VIZUV_ListenForMediaRequests(int32_t* listener) {
    return int32_t(ResultOf([&] {
        if (listener == nullptr) return uint32_t(platform::kErrorInvalidParameter);
        *listener = ListenForMediaRequests().release();
        return uint32_t(kDiskOk);
    }));
}

__attribute__((visibility("default"))) int32_t VIZUV_ServeMediaRequests(int32_t listener,
                                                                        int32_t stopFd) {
    return int32_t(ResultOf([&] {
        // kDiskOk is returned only after serving has stopped.
        ServeMediaRequests(listener, stopFd);
        return uint32_t(kDiskOk);
    }));
}

__attribute__((visibility("default"))) int32_t VIZUV_DiskCheckLockable(int32_t disk,
                                                                       uint32_t* lockable) {
    return int32_t(ResultOf([&] {
        // A null pointer is returned as invalid parameter; otherwise CheckLockable fills the value
        // and gives the result.
        if (lockable == nullptr) return uint32_t(platform::kErrorInvalidParameter);
        return CheckLockable(disk, *lockable);
    }));
}

__attribute__((visibility("default"))) uint32_t VIZUV_DiskCheckIsOpen(int32_t disk,
                                                                      uint32_t* isOpen) {
    return ResultOf([&] {
        if (isOpen == nullptr) return uint32_t(platform::kErrorInvalidParameter);
        *isOpen = IsDiskOpen(disk) ? 1 : 0;
        return uint32_t(kDiskOk);
    });
}

// Unlike the other exports, this returns a letter rather than a result code, and any failure gives
// 0, the same value as a disk without a letter.
__attribute__((visibility("default"))) char16_t VIZUV_QueryDriveLetter(int32_t disk) {
    try {
        return DriveLetterOf(disk);
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
