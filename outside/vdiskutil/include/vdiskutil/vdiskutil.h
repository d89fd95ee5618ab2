#pragma once
// VDiskUtil.dll: the two virtual disks that carry the Coffer (disk 0) and the temporary image of a
// resize or move (disk 1). Strings are ANSI (the system code page); results are 0 for success, a
// code of its own (vdiskutil/status.h: already mounted/shown, already inserted, in use/not shown,
// no media), else a system error code. A flag of 1 tells that the ticket service itself calls; a
// caller that is not the system account and passes 0 has the service do the open, close, hide and
// show. Such a caller also has the service mount, insert, unmount and remove media: it may serve
// only an image file it owns and take down only a disk that serves one (5, access denied,
// otherwise).

#include <cstdint>

extern "C" {

int32_t VIZUV_CreateDiskFile(const char* imagePath, uint32_t imageSizeMB, const uint8_t* authKey,
                             int32_t keyLength);
int32_t VIZUV_ValidateDiskFile(const char* imagePath, const uint8_t* authKey, int32_t keyLength);
// Request 2: out (2256 bytes) gets the header's first bytes, the image size in bytes first.
// Request 3: out (32 bits) gets the header's format version; a readability check.
int32_t VIZUV_ReadDiskFileHeader(const char* imagePath, int32_t request, void* out,
                                 uint32_t* value);
int32_t VIZUV_DiskMount(int32_t disk, const char* imagePath, const uint8_t* authKey,
                        int32_t keyLength, const char* label);
int32_t VIZUV_MediaInsert(int32_t disk, const char* imagePath, const uint8_t* authKey,
                          int32_t keyLength, const char* label);
uint32_t VIZUV_DiskOpen(int32_t disk, int32_t flag);
uint32_t VIZUV_DiskShow(int32_t disk, const void* label, int32_t flag);
uint32_t VIZUV_DiskHide(int32_t disk, int32_t flag);
uint32_t VIZUV_DiskClose(int32_t disk, int32_t flag);
int32_t VIZUV_DiskUnMount(int32_t disk);
uint32_t VIZUV_MediaRemove(int32_t disk);
int32_t VIZUV_DiskCheckLockable(int32_t disk, uint32_t* lockable);
uint32_t VIZUV_DiskCheckIsOpen(int32_t disk, uint32_t* isOpen);
char16_t VIZUV_QueryDriveLetter(int32_t disk);
// The ticket service's side of the media requests of other accounts. Listen makes the socket
// (requests are taken once it returns 0) and hands over its descriptor, which the caller closes
// after serving; Serve answers the requests until stopFd (a pipe or eventfd) becomes readable.
int32_t VIZUV_ListenForMediaRequests(int32_t* listener);
int32_t VIZUV_ServeMediaRequests(int32_t listener, int32_t stopFd);

}  // extern "C"
