/*
 * Shows a modal dialog that asks for a new password twice, with an optional hint. PasswordXWnd
 * routes the layout's events: creation sets up the strength bar and the hint limit, each change in
 * the password edit re-estimates strength, and OK or Enter runs Confirm, while Cancel, Esc or
 * closing ends with kCancelled. Confirm fills the NewPassword the window was built with only after
 * the rule check and the match both pass. AskNewPassword gives the window a local NewPassword and
 * moves it into the caller's only when DoModal returns kAccepted, so a cancel leaves the caller's
 * result unchanged.
 */
#include "password_window.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "hostenv/hostenv.h"
#include "platform/secret.h"
#include "produtil/product_utility.h"
#include "uiframe/event_sink.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/win_constants.h"
#include "uiframe/xwnd.h"

namespace tarvos::cryptflow {
namespace {

constexpr char16_t kFrame[] = u"Enc_Password";
constexpr char16_t kPassword[] = u"EX_PWDEDIT_New";
constexpr char16_t kConfirm[] = u"EX_PWDEDIT_Confirm";
constexpr char16_t kHint[] = u"EX_EDIT_Hint";
constexpr char16_t kStrengthBar[] = u"Pswd_Strength_Bar";
constexpr char16_t kStrengthText[] = u"Pswd_Strength";
constexpr char16_t kOkButton[] = u"btn_Ok";
constexpr char16_t kCancelButton[] = u"btn_Cancel";

// DoModal's return codes; AskNewPassword treats any value other than kAccepted as a cancel.
constexpr long kAccepted = 1;
constexpr long kCancelled = 2;
// The strongest password the rule admits is estimated at 79 bits; 72 bits is "strong".
constexpr int kStrengthScale = 79;
// An estimate of 72 bits or more shows the strong verdict; for example 70 shows weak and 75 shows
// strong.
constexpr uint32_t kStrongBits = 72;

class PasswordXWnd : public XWnd, public CEventSink {
public:
    // Only a reference is held, so the NewPassword must outlive the window.
    explicit PasswordXWnd(NewPassword& result) : result_(result) {}

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override {
        // An empty control name means the window itself: on creation the bar is set to the range
        // 0..79 at 0, with no verdict text.
        if (control.empty() && event == uiframe::kEventCreate) {
            SetRange(kStrengthBar, 0, kStrengthScale);
            SetPos(kStrengthBar, 0);
            SetText(kStrengthText, u"");
            SetLimitText(kHint, int(kMaxHintChars));
            SetFocus(kPassword);
            return 0;
        }
        if (control.empty() && event == uiframe::kEventCloseRequest) {
            EndDialog(kCancelled);
            return 0;
        }
        // The edit's notification code sits in the high 16 bits of param1, and only the password
        // edit updates the strength, not the confirm edit.
        if (event == WM_COMMAND && control == kPassword && (param1 >> 16) == EN_CHANGE) {
            ShowStrength();
            return 0;
        }
        if (event == uiframe::kEventClick && control == kOkButton) {
            Confirm();
            return 0;
        }
        if (event == uiframe::kEventClick && control == kCancelButton) {
            EndDialog(kCancelled);
            return 0;
        }
        return CEventSink::OnXWndEvent(control, event, param1, param2);
    }
    void OnEnter() override { Confirm(); }
    void OnEsc() override { EndDialog(kCancelled); }

private:
    // Reads the control's text into a SecretText, so every password copy in this window stays in
    // that type.
    platform::SecretText<char16_t> Typed(std::u16string_view control) {
        return platform::SecretText<char16_t>(GetText(control));
    }

    void ShowStrength() {
        const platform::SecretText<char16_t> typed = Typed(kPassword);
        const uint32_t bits = EstimatePasswordBitsW(typed.c_str());
        // The estimate is clamped to the bar's range; an estimate of 90 bits pins the bar at 79.
        SetPos(kStrengthBar, int(std::min<uint32_t>(bits, kStrengthScale)));
        std::u16string verdict;
        // An empty password shows no verdict, though the bar is still set from its estimate.
        if (!typed.view().empty()) {
            verdict = CAgent::LangText(bits >= kStrongBits ? u"Pswd_Strong" : u"Pswd_Weak");
        }
        SetText(kStrengthText, verdict);
    }

    void Tell(std::u16string_view key) {
        const std::u16string message = CAgent::LangText(key);
        const std::u16string title = ProductUtility::GetName(0, false);
        MessageBoxW(GetHandle(), message.c_str(), title.c_str(), MB_ICONWARNING);
    }

    // The rule is checked before the match: a rule failure keeps both fields, and a mismatch
    // clears only the confirmation.
    void Confirm() {
        platform::SecretText<char16_t> password = Typed(kPassword);
        const platform::SecretText<char16_t> confirm = Typed(kConfirm);
        if (HT_ValidatePasswordW(password.c_str()) != 0) {
            Tell(u"PswdIncorrectRule");
            SetFocus(kPassword);
            return;
        }
        if (password.view() != confirm.view()) {
            Tell(u"PswdMatchError");
            SetText(kConfirm, u"");
            SetFocus(kConfirm);
            return;
        }
        // Written only once both checks pass; the hint is cut to kMaxHintChars (1036 / 2 = 518)
        // characters.
        result_.password = std::move(password);
        result_.hint = GetText(kHint).substr(0, kMaxHintChars);
        EndDialog(kAccepted);
    }

    NewPassword& result_;
};

}  // namespace

bool AskNewPassword(NewPassword& result) {
    // The host normally runs the windows; on its own the engine makes the UI application and
    // loads the product's layout.
    const CProductUiSession session(kFrame);
    if (!session.Ready()) return false;
    // A local result, so a cancelled dialog never touches the caller's NewPassword.
    NewPassword typed;
    PasswordXWnd window(typed);
    const std::u16string title = ProductUtility::GetName(0, false);
    if (window.DoModal(kFrame, nullptr, title.c_str(), nullptr, WS_CAPTION | WS_SYSMENU) !=
        kAccepted) {
        return false;
    }
    result = std::move(typed);
    return true;
}

}  // namespace tarvos::cryptflow
