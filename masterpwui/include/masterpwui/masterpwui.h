#pragma once
// MasterPwUi: the windows that set the suite's master password the first time (a page the set-up
// wizard embeds, or a window of its own) and change it later, the console's authentication entry
// and the check for a restart pending after installation.
//
// The master password lives in three places kept in step: BulkCipher's master key, the stored
// Windows password and hint in the product database (the password sealed by ProdUtil), and the
// password of the user's Coffer (through DriveMgr.dll of the product folder).

#include <cstdint>

class XWnd;
struct XRect;

#define TRV_API extern "C" __attribute__((visibility("default")))

// A control of a running window, addressed as UiFrame addresses it: the window (or attached page)
// and the control's name. The set-up wizard passes its Next button so.
struct TRV_ControlRef {
    XWnd* window;
    const char16_t* control;
};

// Runs the change dialog ("Cons_PswdSetting") modally.
TRV_API void TRV_ShowChangeMasterPswd(void);
// Runs the initial-password view ("Initial_New_Pswd") modally, as a window of its own.
TRV_API void TRV_ShowInitPswd(void);
// The embedded initial-password view. The first call makes it a child of parent at rect and takes
// owner (a window handle) as the owner of its message boxes. Show command 5 (SW_SHOW) shows and
// clears it and takes callerButton as the button it enables once the input is complete (disabled
// until then); any other command hides it. backButton and cancelButton are accepted and unused.
// Answers 1 when the view was shown or hidden, 0 when it could not be made.
TRV_API int32_t TRV_ChangePswdView(long owner, XWnd* parent, const XRect* rect,
                                   const TRV_ControlRef* backButton,
                                   const TRV_ControlRef* callerButton,
                                   const TRV_ControlRef* cancelButton, int32_t showCommand);
// 1 when the embedded view's input is acceptable and the master password was set from it (stored
// password and hint, master key); else 0, after telling the person why.
TRV_API int32_t TRV_MasterPswd_Check(void);
// Does nothing: TRV_MasterPswd_Check has saved already.
TRV_API void TRV_MasterPswd_Save(void);
// Always 1.
TRV_API int32_t TRV_ConsolePluginAuth(void);
// 1 when the person may enter the console (AuthGate accepted the master password, or the product
// is not set up yet), 0 otherwise.
TRV_API int32_t TRV4ConsolePluginAuth(void);
// 0 while the installer's RunOnce value "IsTarvosReboot" is pending, else 1.
TRV_API int32_t TRV_IsRebootAfterInstall(void);
