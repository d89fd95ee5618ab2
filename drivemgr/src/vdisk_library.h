#pragma once
// The virtual-disk library (VDiskUtil.dll), loaded once per process from the folder DriveMgr.dll
// was loaded from; the environment variable TARVOS_DRIVEMGR_VDISKUTIL_FOLDER names another folder
// (tests put a recording stand-in there). Strings are ANSI, results 0 on success.

#include <cstdint>

namespace tarvos::drivemgr {

struct VDiskLibrary {
    using CreateDiskFileFn = int32_t(const char*, uint32_t, const uint8_t*, int32_t);
    using AttachFn = int32_t(int32_t, const char*, const uint8_t*, int32_t, const char*);
    using ValidateDiskFileFn = int32_t(const char*, const uint8_t*, int32_t);
    using ReadDiskFileHeaderFn = int32_t(const char*, int32_t, void*, uint32_t*);
    using DiskStepFn = int32_t(int32_t, int32_t);
    using DiskShowFn = int32_t(int32_t, const void*, int32_t);
    using DiskFn = int32_t(int32_t);
    using DiskQueryFn = int32_t(int32_t, uint32_t*);
    using QueryDriveLetterFn = char16_t(int32_t);

    CreateDiskFileFn* createDiskFile = nullptr;
    AttachFn* diskMount = nullptr;
    AttachFn* mediaInsert = nullptr;
    ValidateDiskFileFn* validateDiskFile = nullptr;
    ReadDiskFileHeaderFn* readDiskFileHeader = nullptr;
    DiskStepFn* diskOpen = nullptr;
    DiskShowFn* diskShow = nullptr;
    DiskStepFn* diskHide = nullptr;
    DiskStepFn* diskClose = nullptr;
    DiskFn* diskUnMount = nullptr;
    DiskFn* mediaRemove = nullptr;
    DiskQueryFn* diskCheckLockable = nullptr;
    DiskQueryFn* diskCheckIsOpen = nullptr;
    QueryDriveLetterFn* queryDriveLetter = nullptr;

    // The loaded library; raises CSVXException 6125 (detail 126) when it or an entry is missing.
    static const VDiskLibrary& Get();
};

// True for a drive letter VDiskUtil reports for a shown disk.
inline bool IsDriveLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace tarvos::drivemgr
