/*
 * Runs the change dialog and the initial-password view as UiFrame windows. Each reacts to edit
 * changes by refreshing the strength meter and by enabling its go-on button only when
 * InputComplete accepts the fields. On OK, the change dialog vets the new password, has the Coffer
 * closed through DriveManager and hands the fields to ChangeMasterPassword, then shows the message
 * each outcome earns. The initial view is either a modal window or a child page of a wizard. The
 * wizard drives it through ShowView and then Check, which stores the password with
 * SetInitialMasterPassword.
 */
#include "windows.h"

#include "drive_manager.h"
#include "master_password.h"
#include "password_rules.h"
#include "produtil/product_utility.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/win_constants.h"

namespace tarvos::masterpwui {
namespace {

constexpr char16_t kRule[] = u"PswdRule";
constexpr char16_t kCurrent[] = u"EX_PWDEDIT_CurrentDefaultPswd";
constexpr char16_t kNew[] = u"EX_PWDEDIT_NewDefaultPswd";
constexpr char16_t kConfirm[] = u"EX_PWDEDIT_NewDefaultPswdConfirm";
constexpr char16_t kHint[] = u"EX_EDIT_NewDefaultPswd_Hint";
constexpr char16_t kOk[] = u"btn_Ok";
constexpr char16_t kPage[] = u"Tp_L_Dialog";
constexpr char16_t kInitialPassword[] = u"EX_PWDEDIT_Win";
constexpr char16_t kInitialConfirm[] = u"EX_PWDEDIT_WinConfirm";
constexpr char16_t kInitialPrompt[] = u"Pls_Enter_Pswd";
constexpr char16_t kStrengthBar[] = u"Pswd_Strength_Bar";
constexpr char16_t kStrengthText[] = u"Pswd_Strength";

constexpr uint32_t kPasswordExStyle = 0x300;
constexpr int kShow = 5;  // SW_SHOW

bool IsTextChange(uint32_t event, int64_t param1) {
    // An edit reports its notification code in the high word of the WM_COMMAND parameter;
    // EN_CHANGE there means its text changed.
    return event == WM_COMMAND && (param1 >> 16) == EN_CHANGE;
}

Secret TextOf(const XWnd& window, std::u16string_view control) {
    // Wraps the control's text in a Secret, the type in which callers hold passwords.
    return Secret(window.GetText(control));
}

void ShowStrength(XWnd& window, std::u16string_view password) {
    const Strength strength = EstimateStrength(password);
    window.SetPos(kStrengthBar, strength.position);
    // An empty verdict key (empty password) clears the label without a language lookup.
    window.SetText(kStrengthText,
                   strength.verdictKey.empty() ? u"" : CAgent::LangText(strength.verdictKey));
}

void SetUpStrength(XWnd& window) {
    // The range matches kStrengthScale, so a capped position fills the bar.
    window.SetRange(kStrengthBar, 0, kStrengthScale);
    ShowStrength(window, u"");
}

}  // namespace

void Tell(long owner, std::u16string_view key) {
    const std::u16string text = CAgent::LangText(key);
    const std::u16string title = ProductUtility::GetName(0, false);
    // An owner of 0 leaves the message box without an owner window.
    MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
}

// ---- The change dialog ---------------------------------------------------------------------

ConChangeMasterPswd::ConChangeMasterPswd() : marker_(kChangeMarker, true) {}

ConChangeMasterPswd::~ConChangeMasterPswd() = default;

long ConChangeMasterPswd::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                      int64_t param2) {
    // Answers 1 when SetUp refused and 0 when it prepared the dialog.
    if (control.empty() && event == uiframe::kEventCreate) return SetUp() ? 0 : 1;
    if (control.empty() && event == uiframe::kEventDestroy) {
        // Withdraws the page sink registered in SetUp, so the page no longer calls into the
        // dialog.
        SetPageEventSink(kPage, nullptr);
    } else if (IsTextChange(event, param1)) {
        // Only the new-password edit drives the meter, but every edit change re-evaluates the OK
        // button.
        if (control == kNew) ShowStrength(*this, TextOf(*this, kNew).view());
        EnableControl(kOk, Complete());
        return 0;
    } else if (event == uiframe::kEventClick) {
        if (control == kOk) {
            ChangePassword();
            return 0;
        }
        // These buttons close the dialog without changing anything.
        if (control == u"btn_Cancel" || control == u"Home" || control == u"btn_Back") {
            EndDialog(0);
            return 0;
        }
        if (control == u"Help") {
            ProductUtility::OpenHelp(u"Console");
            return 0;
        }
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

void ConChangeMasterPswd::OnEnter() {
    // Enter acts like OK, but only when the input is complete, the same state in which OK is
    // enabled.
    if (Complete()) ChangePassword();
}

void ConChangeMasterPswd::OnEsc() {
    EndDialog(0);
}

bool ConChangeMasterPswd::SetUp() {
    // An existing marker means another change dialog is running, so this one refuses to set up. It
    // tells the person unless the quiet marker exists.
    if (marker_.IsExist()) {
        const SingletonUtility quiet(kQuietMarker, true);
        if (!quiet.IsExist()) Tell(0, u"OtherInstanceRunning");
        return false;
    }
    SetPageEventSink(kPage, this);
    ShowControl(u"Help", false);  // the title bar's other button, the wizard's
    AddTextStyle(kRule, DT_NOPREFIX);
    for (const char16_t* edit : {kCurrent, kNew, kConfirm}) {
        AddExStyle(edit, kPasswordExStyle);
        // The password edits stop at 12 characters and the hint at 30, the same upper bounds
        // InputComplete checks.
        SetLimitText(edit, int(kMaxPasswordChars));
    }
    SetLimitText(kHint, int(kMaxHintChars));
    SetIcon(ProductUtility::GetPath(8, u"Application.ico"));
    SetUpStrength(*this);
    ClearEdits();
    return true;
}

bool ConChangeMasterPswd::Complete() const {
    const Secret current = TextOf(*this, kCurrent);
    const Secret password = TextOf(*this, kNew);
    const Secret confirmation = TextOf(*this, kConfirm);
    const std::u16string hint = GetText(kHint);
    // The current password is passed as a present optional, so InputComplete requires it.
    return InputComplete({password.view(), confirmation.view(), hint, current.view()});
}

void ConChangeMasterPswd::ClearEdits() {
    for (const char16_t* edit : {kCurrent, kNew, kConfirm, kHint})
        SetText(edit, u"");
    // The emptied fields never satisfy InputComplete, so OK starts disabled.
    EnableControl(kOk, false);
    SetFocus(kCurrent);
}

bool ConChangeMasterPswd::CloseCoffer(const DriveManager& drive) {
    // A Coffer that is not open needs nothing done.
    if (drive.Status() != DM_STATUS_OPEN) return true;
    // When the Coffer can be closed without asking, the answer is whether it actually closed.
    if (drive.Closable()) return drive.Close();
    const std::u16string text = CAgent::LangText(u"Cons_PSD_Open");
    const std::u16string title = ProductUtility::GetName(0, false);
    if (MessageBoxW(GetHandle(), text.c_str(), title.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES) {
        return false;
    }
    // The status is read again after the question, since the Coffer may have closed while the box
    // was up.
    return drive.Status() != DM_STATUS_OPEN || drive.Close();
}

void ConChangeMasterPswd::ChangePassword() {
    const Secret current = TextOf(*this, kCurrent);
    const Secret password = TextOf(*this, kNew);
    const Secret confirmation = TextOf(*this, kConfirm);
    const std::u16string hint = GetText(kHint);
    // A problem with the new password is reported, and all edits are cleared, before DriveMgr or
    // any home is touched.
    if (const auto problem = NewPasswordProblem(password.view(), confirmation.view());
        !problem.empty()) {
        Tell(GetHandle(), problem);
        ClearEdits();
        return;
    }
    std::u16string_view message;
    {
        const DriveManager drive = DriveManager::Load();
        // A missing DriveMgr.dll ends in the general failure message before any home changes.
        if (!drive) {
            message = u"MasterPswd_ChangeFailed";
        } else if (!CloseCoffer(drive)) {
            ClearEdits();  // the person kept the Coffer open: nothing to say
            return;
        } else {
            // The homes object is a temporary that lives only for this call.
            switch (ChangeMasterPassword(*ProductPasswordHomes(), current.view(), password.view(),
                                         hint)) {
                case ChangeOutcome::kChanged:
                    // Success closes the dialog without a message; every other outcome falls
                    // through to a message and cleared edits.
                    EndDialog(0);
                    return;
                case ChangeOutcome::kWrongCurrent:
                    message = u"CHANGEPSWDMSG_PSWDERROR";
                    break;
                case ChangeOutcome::kFailed:
                    message = u"MasterPswd_ChangeFailed";
                    break;
                case ChangeOutcome::kInconsistent:
                    message = u"MasterPswd_Inconsistent";
                    break;
            }
        }
    }
    Tell(GetHandle(), message);
    ClearEdits();
}

// ---- The initial-password view -------------------------------------------------------------

long CInitialMasterPswd::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                     int64_t param2) {
    if (control.empty() && event == uiframe::kEventCreate) {
        SetUp();
        return 0;
    }
    if (IsTextChange(event, param1)) {
        InputChanged();
        return 0;
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

void CInitialMasterPswd::OnEsc() {
    if (!caller_) EndDialog(0);  // the window of its own; a page leaves Esc to its wizard
}

void CInitialMasterPswd::SetUp() {
    AddTextStyle(kInitialPrompt, DT_NOPREFIX);
    for (const char16_t* edit : {kInitialPassword, kInitialConfirm}) {
        AddExStyle(edit, kPasswordExStyle);
        SetLimitText(edit, int(kMaxPasswordChars));
    }
    SetLimitText(kHint, int(kMaxHintChars));
    SetUpStrength(*this);
    // This view has no OK button of its own; the caller's button is managed from ShowView and
    // InputChanged.
    ClearEdits();
}

void CInitialMasterPswd::ClearEdits() {
    for (const char16_t* edit : {kInitialPassword, kInitialConfirm, kHint})
        SetText(edit, u"");
    SetFocus(kInitialPassword);
}

void CInitialMasterPswd::InputChanged() {
    const Secret password = TextOf(*this, kInitialPassword);
    const Secret confirmation = TextOf(*this, kInitialConfirm);
    const std::u16string hint = GetText(kHint);
    ShowStrength(*this, password.view());
    // Only a page given a caller by ShowView has a button to enable; the modal window has none.
    if (caller_ && caller_->window != nullptr) {
        caller_->window->EnableControl(
            callerControl_,
            InputComplete({password.view(), confirmation.view(), hint, std::nullopt}));
    }
}

int32_t CInitialMasterPswd::ShowView(long owner, XWnd* parent, const XRect* rect,
                                     const TRV_ControlRef* caller, int32_t command) {
    // The window is made on the first call that succeeds; the owner is taken only then, and later
    // calls only show or hide.
    if (!IsWindow()) {
        owner_ = owner;
        // A failed Create answers 0, and the next call tries to create the window again.
        if (!Create(kInitialFrame, parent, nullptr, rect, WS_CHILD)) return 0;
    }
    if (command == kShow) {
        // The old caller is dropped first, so a show without a usable caller leaves no stale
        // button to enable.
        caller_.reset();
        callerControl_.clear();
        if (caller != nullptr && caller->window != nullptr && caller->control != nullptr) {
            caller_ = *caller;
            // Keeps its own copy of the control's name for later EnableControl calls.
            callerControl_ = caller->control;
            // The caller's button stays disabled until InputChanged finds the input complete.
            caller->window->EnableControl(callerControl_, false);
        }
        EnableControl(kInitialPassword, true);
        EnableControl(kInitialConfirm, true);
        Show(SW_SHOW);
        ClearEdits();
        return 1;
    }
    // Any command other than SW_SHOW hides the view and disables its password edits.
    EnableControl(kInitialPassword, false);
    EnableControl(kInitialConfirm, false);
    Show(SW_HIDE);
    return 1;
}

int32_t CInitialMasterPswd::Check() {
    const Secret password = TextOf(*this, kInitialPassword);
    const Secret confirmation = TextOf(*this, kInitialConfirm);
    const std::u16string hint = GetText(kHint);
    // Message boxes belong to the host's owner when one was given, otherwise to the view itself.
    const long owner = owner_ != 0 ? owner_ : GetHandle();
    if (const auto problem = NewPasswordProblem(password.view(), confirmation.view());
        !problem.empty()) {
        Tell(owner, problem);
        ClearEdits();
        return 0;
    }
    if (!IsWindow()) return 1;
    // When setting the password fails, the person is told and the edits are kept as typed.
    if (!SetInitialMasterPassword(*ProductPasswordHomes(), password.view(), hint)) {
        Tell(owner, u"MasterPswd_SetFailed");
        return 0;
    }
    return 1;
}

}  // namespace tarvos::masterpwui
