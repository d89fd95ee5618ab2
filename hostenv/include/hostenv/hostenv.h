#pragma once
// HostEnv: the suite's numbered settings, paths, languages, password rules, start-up entries and
// platform queries, as a C interface.
//
// Status values are listed in hostenv/status.h. W strings are UTF-16, A strings are in the system
// ANSI code page; every A function converts and calls its W form. Flags are 1 (yes) or 0 (no).
// Setting items are numbers 0..80; their keys, value names, rules and defaults are the contract
// between the suite's programs.

#include <stdint.h>

#include "hostenv/status.h"

#ifdef __cplusplus
#define HT_EXTERN_C extern "C"
#else
#define HT_EXTERN_C
#include <uchar.h>
#endif

#define HT_API HT_EXTERN_C __attribute__((visibility("default")))

// ---- Settings store --------------------------------------------------------------------------

// Reads a setting item as text. *byteCount is the buffer's size in bytes on entry and the size of
// the value in bytes on return; with 3002 it is the size needed.
HT_API int32_t HT_ReadINIFileW(int32_t item, char16_t* buffer, uint32_t* byteCount);
// As HT_ReadINIFileW with a count in characters.
HT_API int32_t HT_ReadINIFileA(int32_t item, char* buffer, uint32_t* charCount);
// Writes a setting item; 3010 when the text breaks the item's rule.
HT_API int32_t HT_WriteINIFileW(int32_t item, const char16_t* text);
// At most 256 characters; a text the code page cannot convert fails with 3001.
HT_API int32_t HT_WriteINIFileA(int32_t item, const char* text);
// The system error number behind the calling thread's last mapped failure (0 when none).
HT_API uint32_t HT_GetLastErrorCode(void);

// The Coffer image path (item 13); buffers of 260 characters.
HT_API int32_t HT_GetPSDDiskFilePathW(char16_t* buffer);
HT_API int32_t HT_GetPSDDiskFilePathA(char* buffer);
// 3007 for a path of more than 260 characters.
HT_API int32_t HT_SetPSDDiskFilePathW(const char16_t* path);
HT_API int32_t HT_SetPSDDiskFilePathA(const char* path);

// The user's temporary folder with "Tarvos\" below it (created). *charCount is the buffer's size in
// characters; on return the characters the path occupies with its terminator (with 3002: needed).
HT_API int32_t HT_GetTempFolderPathW(char16_t* buffer, uint32_t* charCount);
HT_API int32_t HT_GetTempFolderPathA(char* buffer, uint32_t* charCount);

// Languages: index 0..27 and two-letter codes ("EN", "IT", ...); buffers of 3 characters.
HT_API int32_t HT_GetUserDefaultLang(void);
HT_API int32_t HT_GetUserDefaultLangStringW(char16_t* buffer);
HT_API int32_t HT_GetUserDefaultLangStringA(char* buffer);
HT_API int32_t HT_SetSVXDefaultLanguage(int32_t index);
// 1 when the help file (help\trvFP_<code>.chm) or language file (locale\trvFP_<code>.ini) of the
// user's language exists in the installation folder; the EX forms fall back to the given language.
HT_API int32_t HT_IsHelpFileExists(void);
HT_API int32_t HT_IsLangINIFileExists(void);
HT_API int32_t HT_IsHelpFileExistsEX(int32_t index);
HT_API int32_t HT_IsLangINIFileExistsEX(int32_t index);

// Sets (flag 1) or removes (flag 0) the Explorer icon of a drive letter ("E"); 1 on success.
HT_API int32_t HT_SetPSDDriveIconW(const char16_t* letter, int32_t flag);
HT_API int32_t HT_SetPSDDriveIconA(const char* letter, int32_t flag);

// The super-password log: kind 1 records a use, anything else a change. 0 on success, 1 on
// failure, or the status of reading the installation folder.
HT_API int32_t HT_WriteLastSPWUseChgTime(int32_t kind);
// Buffers of at least 100 bytes: the time of the last use and of the last change.
HT_API int32_t HT_GetLastSPWLogTime(char* lastUse, char* lastChange);

// Appends a path component to a buffer of `size` characters; 1 on success, 0 otherwise (the
// buffer is then unchanged).
HT_API int32_t PathAppendW_s(char16_t* buffer, uint32_t size, const char16_t* text);
HT_API int32_t PathAppendA_s(char* buffer, uint32_t size, const char* text);
HT_API int32_t RegAppendW_s(char16_t* buffer, uint32_t size, const char16_t* text);
HT_API int32_t RegAppendA_s(char* buffer, uint32_t size, const char* text);

HT_API const char16_t* HT_Get_TRACE_LOG_PATH(void);

// ---- Password rules ----------------------------------------------------------------------------

// 0 for an acceptable password (4 to 12 characters, each 32..126), else 3101-3104.
HT_API int32_t HT_ValidatePasswordW(const char16_t* password);
HT_API int32_t HT_ValidatePasswordA(const char* password);
// The password's strength in bits (0 for null or empty).
HT_API uint32_t EstimatePasswordBitsW(const char16_t* password);
// (bits div 72) * 100; the second argument is accepted and ignored.
HT_API uint32_t EstimatePasswordQualityW(const char16_t* password, int32_t reserved);
HT_API int32_t IsStrongPassowrdW(const char16_t* password, int32_t reserved);
HT_API int32_t IsWeekPasswordW(const char16_t* password, int32_t reserved);

// ---- Start-up entries --------------------------------------------------------------------------

// Item 20: 0 disabled, 1 hidden, 2 active, 3 change super password, 4 with TPM, 5 without TPM.
HT_API int32_t HT_EnablePSDRunAsStartup(void);
HT_API int32_t HT_HidePSDAsStartup(void);
HT_API int32_t HT_DisablePSDRunAsStartup(void);
HT_API int32_t HT_EnableRunCngSuPwdAsStartup(void);
HT_API int32_t HT_RunWithTPM(void);
HT_API int32_t HT_RunWithoutTPM(void);
HT_API int32_t HT_QueryPSDStatusAsStartup(int32_t* value);
HT_API int32_t HT_ISPSDActiveAsStartup(int32_t* flag);
HT_API int32_t HT_ISPSDHideAsStartup(int32_t* flag);

// The capacity-change resumption entry (item 14) and its progress (item 16, 0..11).
HT_API int32_t HT_EnableCCPSDRunAsStartupW(const char16_t* tempImagePath);
HT_API int32_t HT_EnableCCPSDRunAsStartupA(const char* tempImagePath);
HT_API int32_t HT_DisableCCPSDRunAsStartup(void);
// Buffers of 260 characters; left untouched when no path is pending.
HT_API int32_t HT_GetTempPSDDiskFilePathW(char16_t* buffer);
HT_API int32_t HT_GetTempPSDDiskFilePathA(char* buffer);
HT_API int32_t HT_ISCCPSDActiveAsStartup(int32_t* flag);
HT_API int32_t HT_UpdateCCPSDStatus(uint32_t progress);
HT_API int32_t HT_QueryCCPSDStatus(int32_t* progress);

// ---- Processes ---------------------------------------------------------------------------------

// Runs a program with the argument text as its one argument and waits; its exit code, 0 when it
// could not be started.
HT_API uint32_t HT_CreateProcessExToWait(const char* path, const char* arguments);
// Opens a file (documents with the desktop's handler, programs directly) and waits; 1 when it ran,
// 0 when it could not be started. The Ex form keeps the thread's messages flowing while it waits.
HT_API int32_t HT_ShellExecuteExToWait(const char* file, const char* parameters);
HT_API int32_t HT_ShellExecuteExToWaitEx(const char* file, const char* parameters);
HT_API int32_t HT_CheckExeRunningA(const char* imageName, int32_t* flag);
HT_API int32_t HT_CheckOtherAPsRunning(uint32_t flags, int32_t* flag);
HT_API int32_t HT_ISSVXLoaderRunning(int32_t* flag);
HT_API int32_t HT_ISGDSRunning(int32_t* flag);
HT_API int32_t HT_EnsureLDRunning(void);

// ---- Accounts and groups -----------------------------------------------------------------------

HT_API int32_t HT_IsRunningElevated(int32_t* flag);
HT_API int32_t HT_IsBuildinLocalAdminGroup(int32_t* flag);
HT_API int32_t HT_IsGuestsGroup(int32_t* flag);
HT_API int32_t HT_IsInteractiveGroup(int32_t* flag);
HT_API int32_t HT_IsServiceGroup(int32_t* flag);
HT_API int32_t HT_IsUsersGroup(int32_t* flag);
HT_API int32_t HT_IsAdministrator(int32_t* flag);
HT_API int32_t HT_IsProtectedAdministratorsGroup(int32_t* flag);
HT_API int32_t IsUACEnable(int32_t* flag);
// 1 (not a status) when the account cannot be looked up.
HT_API int32_t IsStandardUser(int32_t* flag);
HT_API int32_t IsUACOffAndStandardUser(int32_t* flag);
HT_API int32_t IsUACOffAndNotAdminUser(int32_t* flag);
HT_API int32_t HT_IsRunningOnPhysicalConsole(void);

// ---- Platform queries --------------------------------------------------------------------------

// HT_FAMILY_XP for Windows 5.1, HT_FAMILY_VISTA for 6.0, else HT_FAMILY_OTHER.
HT_API int32_t GetWinFamily(void);
HT_API int32_t HT_ISWinXPSP1orLater(int32_t* flag);
HT_API int32_t HT_ISUSB_FixHardDisk(char16_t driveLetter, int32_t* flag);
HT_API int32_t HT_AddAppsToFirewallAuthenticatedAppsListW(const char16_t* applicationPath);
HT_API int32_t HT_AddAppsToFirewallAuthenticatedAppsListA(const char* applicationPath);
HT_API int32_t HT_UpdateEncWithTPMFlag(int32_t flag);
HT_API int32_t HT_GetEncWithTPMFlag(int32_t* flag);
HT_API int32_t HT_IsDTSEnable(void);
HT_API int32_t HT_IsDTSEnableLst(void);
HT_API int32_t HT_IsIMEnable(void);
HT_API int32_t HT_IsIMEnableLst(void);
HT_API int32_t HT_IsWinMailEnable(void);
HT_API int32_t HT_IsWinMailEnableLst(void);
HT_API int32_t HT_IsWebMailEnable(void);
HT_API int32_t HT_IsWebMailEnableLst(void);

// ---- Usage tracking and web requests -----------------------------------------------------------

// Reports a dotted item ("1.2.3.4") to the usage tracker when tracking is active.
HT_API void TrackUIClicksW(const char16_t* item);
HT_API void TrackUIClicksA(const char* item);
// Builds the suite's web request address into `out` (*length characters); 1 when written. *length
// receives the address's length either way once it was composed.
HT_API int32_t GetRequestURLForWebW(char16_t* out, uint32_t* length, int32_t event,
                                    const char16_t* result, uint32_t resultLimit,
                                    const char16_t* client);
