#pragma once
// The drive interface library (VDiskUtil) and the settings library (HostEnv), loaded by file name
// from a folder at run time. Without either, or without any entry the service needs, the service
// runs without drive requests.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/module.h"
#include "sensor_config/library_probe.h"

namespace tarvos::ticketsvc {

using DiskShowFn = uint32_t(int32_t disk, const void* parameters, int32_t flag);
using DiskStepFn = uint32_t(int32_t disk, int32_t flag);
using DiskCheckIsOpenFn = uint32_t(int32_t disk, uint32_t* isOpen);
using QueryDriveLetterFn = char16_t(int32_t disk);
using MediaRemoveFn = uint32_t(int32_t disk);
using WriteIniFileFn = int32_t(int32_t item, const char16_t* text);
using ListenForMediaRequestsFn = int32_t(int32_t* listener);
using ServeMediaRequestsFn = int32_t(int32_t listener, int32_t stopFd);

// The seven drive calls and the settings writer, every one present.
class DriveInterface {
public:
    // nullptr when a library or an entry is missing.
    static std::unique_ptr<DriveInterface> Load(const std::filesystem::path& folder);

    DiskShowFn* diskShow = nullptr;
    DiskStepFn* diskOpen = nullptr;
    DiskStepFn* diskClose = nullptr;
    DiskStepFn* diskHide = nullptr;
    DiskCheckIsOpenFn* diskCheckIsOpen = nullptr;
    QueryDriveLetterFn* queryDriveLetter = nullptr;
    MediaRemoveFn* mediaRemove = nullptr;
    WriteIniFileFn* writeIniFile = nullptr;
    // Optional: serving images for other accounts (mount, insert, unmount, media removal).
    ListenForMediaRequestsFn* listenForMediaRequests = nullptr;
    ServeMediaRequestsFn* serveMediaRequests = nullptr;

private:
    // The settings library goes first: it is unloaded after the drive library.
    platform::Module settings_;
    platform::Module drive_;
};

}  // namespace tarvos::ticketsvc
