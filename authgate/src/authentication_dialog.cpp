/*
 * Runs the password dialog. AuthenticationXWnd is the frame and owns one PasswordFactorXWnd page,
 * which holds its own copy of the caller's AuthContext and the file list read when the page is
 * built. The password is checked on a click on the go button, or on Enter while the factor combo
 * shows its first entry. If it is accepted, the page's context keeps the password and its type,
 * the cancel event for the identifier is set, and the dialog ends with kDialogAccepted. The close
 * box, Esc, the cancel button, a session lock, a console disconnect and the callback kind's event
 * all end it with kDialogCancelled. SetIdentifier and SetCallbackKind must be called before the
 * window is created, because OnCreate reads both.
 */
#include "authentication_dialog.h"

#include <QSocketNotifier>

#include "list_file.h"
#include "password_checks.h"
#include "platform/secret.h"
#include "produtil/product_utility.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/win_constants.h"

namespace tarvos::authgate {
namespace {

constexpr char16_t kPage[] = u"Tp_Auth_Keyboard";
constexpr char16_t kFactors[] = u"EX_COMBO_MutiFactor";
constexpr char16_t kPasswordEdit[] = u"EX_PWDEDIT_Auth";
constexpr char16_t kGoButton[] = u"go_button";
constexpr char16_t kHintButton[] = u"bnt_Pswd_Hint";
constexpr char16_t kHintLabel[] = u"Pswd_Hint";
constexpr char16_t kCancelButton[] = u"btn_Cancel";
// OnCreate uses this as the edit's character limit.
constexpr int kPasswordLimit = 12;
constexpr uint32_t kHintTextStyle = 0x800;

// Window message numbers that arrive as the event value, next to the framework's own events.
constexpr uint32_t kWmActivateApp = 0x001C;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmSessionChange = 0x02B1;
// Compared with the high word of a WM_COMMAND param1, which holds the combo's notification code.
constexpr int64_t kComboSelectionChanged = 1;
constexpr int64_t kConsoleDisconnect = 2;
constexpr int64_t kSessionLock = 7;

}  // namespace

PasswordFactorXWnd::PasswordFactorXWnd(AuthenticationXWnd& dialog, const AuthContext& context)
    : dialog_(dialog), context_(context) {
    // The list is read only here, so files_ stays fixed for the page's lifetime. Without a file
    // list it stays empty, and checks fall back to the master password.
    if (context_.hasFileList) files_ = ReadListFile(context_.listPath);
}

// Handles only clicks on the page's three buttons; every other event goes to the base sink.
long PasswordFactorXWnd::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                     int64_t param2) {
    if (event == uiframe::kEventClick) {
        if (control == kGoButton) {
            CheckPassword();
            return 0;
        }
        if (control == kHintButton) {
            ToggleHint();
            return 0;
        }
        if (control == kCancelButton) {
            dialog_.EndDialog(kDialogCancelled);
            return 0;
        }
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

void PasswordFactorXWnd::CheckPassword() {
    std::u16string typed = GetText(kPasswordEdit);
    // The namespace qualifier picks the free function, which this member's own name would
    // otherwise hide.
    const PasswordVerdict verdict = authgate::CheckPassword(context_, files_, typed);
    if (verdict.accepted) {
        // Only an accepted password is kept, in the page's copy of the context that
        // AuthenticationXWnd::context exposes after the run.
        context_.password = std::move(typed);
        context_.passwordType = verdict.passwordType;
        // This is set before the dialog ends, so a watcher waiting on this identifier's cancel
        // event wakes, resets it and returns instead of closing the dialog.
        SignalCancelEvent(identifier_);
        dialog_.EndDialog(kDialogAccepted);
        return;
    }
    // A refused password is wiped before the message box; the edit is then emptied and focused for
    // another try.
    platform::WipeContents(typed);
    const std::u16string message = CAgent::LangText(u"PswdVerifyError");
    const std::u16string title = ProductUtility::GetName(0, false);
    MessageBoxW(dialog_.GetHandle(), message.c_str(), title.c_str(), MB_ICONINFORMATION);
    SetText(kPasswordEdit, u"");
    SetFocus(kPasswordEdit);
}

void PasswordFactorXWnd::ToggleHint() {
    // The style is added on every toggle, in both branches. A visible hint is hidden; otherwise
    // the hint is looked up afresh, and an empty one leaves the label hidden.
    AddTextStyle(kHintLabel, kHintTextStyle);
    if (IsControlVisible(kHintLabel)) {
        ShowControl(kHintLabel, false);
        return;
    }
    const std::u16string hint = FindHint(context_, files_);
    if (hint.empty()) return;
    SetText(kHintLabel, hint);
    ShowControl(kHintLabel, true);
}

// The page only stores this reference, but it reads the list file here, before the frame exists.
AuthenticationXWnd::AuthenticationXWnd(const AuthContext& context) : page_(*this, context) {}

AuthenticationXWnd::~AuthenticationXWnd() = default;

// Both copies are needed: the page signals the cancel event of its identifier, and the frame gives
// its own to CancelWatcher.
void AuthenticationXWnd::SetIdentifier(int32_t identifier) {
    identifier_ = identifier;
    page_.SetIdentifier(identifier);
}

long AuthenticationXWnd::OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                                     int64_t param2) {
    // An empty control name marks events of the frame itself.
    if (control.empty()) {
        switch (event) {
            case uiframe::kEventCreate:
                OnCreate();
                return 0;
            case uiframe::kEventDestroy:
                // The notifier is stopped before the registered window it watches is released. The
                // watcher is destroyed last; its destructor sets the cancel event and joins its
                // thread.
                page_.Detach();
                sessionNotifier_.reset();
                sessionWindow_ = platform::TopLevelWindow();
                watcher_.reset();
                return 0;
            case uiframe::kEventCloseRequest:
                // Closing the window is a cancel: its own end value would count as accepted.
                EndDialog(kDialogCancelled);
                return 0;
            case kWmActivateApp:
                // The param is not examined, so any activation message brings the dialog forward
                // and focuses the password edit.
                BringToFront();
                page_.SetFocus(kPasswordEdit);
                return 0;
            case kWmSessionChange:
                // Other session-change codes are ignored.
                if (param1 == kConsoleDisconnect || param1 == kSessionLock) {
                    EndDialog(kDialogCancelled);
                }
                return 0;
            default:
                break;
        }
    }
    // The combo has a single entry, so a selection change only re-shows the password page, and
    // only while the combo is visible.
    if (event == kWmCommand && control == kFactors && (param1 >> 16) == kComboSelectionChanged) {
        if (IsControlVisible(kFactors)) ShowPasswordPage();
        return 0;
    }
    if (event == uiframe::kEventClick && control == kCancelButton) {
        EndDialog(kDialogCancelled);
        return 0;
    }
    return CEventSink::OnXWndEvent(control, event, param1, param2);
}

// The icon is optional. The page is attached to its layout before any of its controls are touched.
// The combo's only entry is selected as index 0, which OnEnter requires.
void AuthenticationXWnd::OnCreate() {
    const std::u16string icon = ProductUtility::GetPath(8, u"Application.ico");
    if (!icon.empty()) SetIcon(icon);
    page_.Attach(*this, kPage);
    page_.SetText(kGoButton, u"");
    page_.SetText(kHintButton, CAgent::LangText(u"Btn_Hint"));
    ComboAddString(kFactors, CAgent::LangText(u"Auth_Type_Password_Input"));
    page_.SetLimitText(kPasswordEdit, kPasswordLimit);
    ComboSetCurSel(kFactors, 0);
    ShowPasswordPage();
    WatchSessionChanges();
    // A callback kind of 0 means no event to watch, so no watcher is made. The close callback runs
    // on the watcher's thread, not the UI thread.
    if (callbackKind_ != 0) {
        watcher_ = std::make_unique<CancelWatcher>(callbackKind_, identifier_,
                                                   [this] { EndDialog(kDialogCancelled); });
    }
    BringToFront();
}

void AuthenticationXWnd::WatchSessionChanges() {
    try {
        sessionWindow_ = platform::RegisterTopLevelWindow(u"AuthenticationXWnd", GetTitle());
    } catch (const std::exception&) {
        return;  // without the registration only the other ways end the dialog
    }
    // The notifier fires when the registered window's native handle becomes readable, and
    // ReadSessionMessages then drains it.
    sessionNotifier_ =
        std::make_unique<QSocketNotifier>(sessionWindow_.NativeHandle(), QSocketNotifier::Read);
    QObject::connect(sessionNotifier_.get(), &QSocketNotifier::activated,
                     [this] { ReadSessionMessages(); });
}

// Drains the queued messages with a timeout of 0. An error, an empty queue or an invalid window
// ends the loop until the notifier fires again. Only session-change messages go on to
// NotifySessionChange, with their wParam and lParam narrowed to int.
void AuthenticationXWnd::ReadSessionMessages() {
    while (sessionWindow_.valid()) {
        std::optional<platform::WindowMessage> message;
        try {
            message = sessionWindow_.Receive(0);
        } catch (const std::exception&) {
            return;
        }
        if (!message) return;
        if (message->message == platform::kWmWtsSessionChange) {
            NotifySessionChange(int(message->wParam), int(message->lParam));
        }
    }
}

void AuthenticationXWnd::ShowPasswordPage() {
    page_.Show(SW_SHOW);
    page_.SetFocus(kPasswordEdit);
}

void AuthenticationXWnd::OnEnter() {
    // Enter does nothing unless the factor combo is visible with its first entry selected.
    if (IsControlVisible(kFactors) && ComboGetCurSel(kFactors) == 0) page_.CheckPassword();
}

void AuthenticationXWnd::OnEsc() {
    EndDialog(kDialogCancelled);
}

}  // namespace tarvos::authgate
