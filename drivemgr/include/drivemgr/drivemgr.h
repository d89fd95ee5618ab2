#pragma once
// DriveMgr: the Coffer, the user's encrypted secure drive: its configuration and status, creating,
// opening and closing it, changing its password, resizing and moving it.
//
// Paths are UTF-16 Windows paths. Results are the 32-bit values each export documents; no export
// lets an exception out (CofferMoveOpen answers 65535 where the others would report one).

#include <stdint.h>

#include "drivemgr/status.h"

#ifdef __cplusplus
#define DM_EXTERN_C extern "C"
#else
#define DM_EXTERN_C
#include <uchar.h>
#endif

#define DM_API DM_EXTERN_C __attribute__((visibility("default")))

// The Coffer's properties as CofferProperties fills them; callers allocate it.
typedef struct PSDSetting {
    char16_t reserved[4];     // always empty
    uint32_t capacity;        // MB
    uint32_t used;            // MB
    uint32_t free;            // MB, capacity minus used
    uint32_t closed;          // 1 when the Coffer has no drive letter, 0 when open
    char16_t imagePath[260];  // the image file
    char16_t driveLetter;     // the drive letter of the Coffer, 0 when none
} PSDSetting;

// 2 when the Coffer is open (has a drive letter), 1 when closed, 65535 on any failure.
DM_API int32_t GetCofferStatus(void);
// 0 when filled; 1 for a null pointer or when there is no Coffer (the record is then untouched).
DM_API int32_t CofferProperties(PSDSetting* setting);

// DM_INIT_CREATE makes a new image of capacityMB (+20 MB of image overhead) and leaves it closed;
// DM_INIT_ADOPT adopts an existing image. 0 on success, 1 on failure.
DM_API int32_t CofferInit(const char16_t* imagePath, int32_t capacityMB, int32_t mode);
// 2 opened; 3 the image could not be inserted; 65535 already open, open failed or any error.
DM_API int32_t CofferOpen(const char16_t* imagePath);
// 1 closed; 0 hiding failed; 65535 not open or any error.
DM_API int32_t CofferClose(void);
// CofferClose when the Coffer is open, else CofferOpen.
DM_API int32_t CofferOpenorClose(const char16_t* imagePath);
// 2 when opening failed; else 3 when the image was inserted; else 1 when it was already open;
// else 0.
DM_API int32_t CofferMoveOpen(const char16_t* imagePath);
// 2 when the disk has no drive letter; else 1 when its volume can be locked, 0 when not; or the
// error of the lockability query.
DM_API int32_t CofferCheckable(int32_t diskIndex);
// Re-keys the image of the named user: the key store's result (0 success), or 1 on failure.
DM_API int32_t CofferChangePassword(const char16_t* userName, const char16_t* oldPassword,
                                    const char16_t* newPassword);
// Logs its call and does nothing else.
DM_API void CofferInitInformation(int32_t value, void* pointer);

// Resizes (new capacity) or moves (new path) the Coffer. 0 done; 3007 for a null or empty path;
// 3005 for a path without ".vmdf"; the detail code of a failed resize (rolled back); 1 otherwise.
DM_API int32_t CofferChange(int32_t newCapacityMB, const char16_t* newImagePath);
// 0 when the image's destination after the pending change is another file that exists; 1
// otherwise. installFolder: the folder whose "Log\trvCCPSD.ini" describes the change.
DM_API int32_t CofferOverWriteFileorNot(const char16_t* installFolder);
