#pragma once
// DriveUi: the Coffer from the desktop. Opening (after the master password), closing, showing it
// in the file manager, its state for menus.
//
// Plain C exports with UTF-16 strings and 32-bit results; no exception leaves them.

#include <stdint.h>

#ifdef __cplusplus
#define DU_EXTERN_C extern "C"
#else
#define DU_EXTERN_C
#include <uchar.h>
#endif

#define DU_API DU_EXTERN_C __attribute__((visibility("default")))

// Results of the open and close operations.
#define DU_OK 0
#define DU_NO_COFFER 1001
#define DU_NOT_AUTHENTICATED 2002
#define DU_FAILED 2003

// 0; the buffer (size in characters) receives the language text "Tray_Close_Coffer" while the
// Coffer is open, else "Tray_Open_Coffer" (left as it is without a UI application).
DU_API int32_t GETPSDStatus(char16_t* buffer, int32_t size);
// open's low byte non-zero: opens the account's Coffer after the master password and shows it;
// zero: closes it (asking first when it cannot be locked) and says so.
DU_API void PSDOpenClose(int32_t ignored, int32_t open);
// Shows the open Coffer in the file manager, opening it first when it is closed. 0.
DU_API int32_t PSDOpenWithExplorer(void);
// Closes an open Coffer without asking anything.
DU_API void PSDClose(void);
// The open Coffer's drive letter in the low 16 bits; 0 when it is closed or unknown.
DU_API int32_t PSDCurrentDrive(void);
// Moves or copies the files of a list file (UTF-16LE, one full path a line) into the open Coffer,
// opening it first (after the master password) when it is closed. Each file is whole in one of
// the two places whatever happens; a file of the same name in the Coffer is replaced only when the
// user says so. 1, or 0 when the Coffer had to be opened and could not be. A move refuses a list
// with system or program items ("CRYPTMSG_SYSFILE_Coffer") and answers 1.
DU_API int32_t PSDMoveFile(const char16_t* list);
DU_API int32_t PSDCopyFile(const char16_t* list);
// flag 0: only when the Coffer is open. Shows the Coffer's drive in the file manager: 0 when the
// file manager took it, else non-zero.
DU_API int32_t Security_PostOpenPSD(int32_t flag);
