// A small program for the automation tests: shows the "Authentication" frame of a layout and acts
// like a password dialog. Arguments: layout path, language path. Prints "ready" when the window
// is about to show and "end <value>" when its modal run ended. The password it accepts is the
// environment's UIFRAME_TEST_PASSWORD.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "uiframe/automation.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/message_box.h"
#include "uiframe/xapp.h"
#include "uiframe/xwnd.h"

namespace {

// Each byte becomes one UTF-16 unit of the same value, so ASCII arguments pass through unchanged.
std::u16string Wide(const char* text) {
    std::u16string wide;
    for (const char* c = text; *c != '\0'; ++c)
        wide += char16_t(static_cast<unsigned char>(*c));
    return wide;
}

class PasswordDialog : public XWnd, public CEventSink {
public:
    explicit PasswordDialog(std::u16string password) : password_(std::move(password)) {}

    long OnXWndEvent(std::u16string_view control, uint32_t event, int64_t param1,
                     int64_t param2) override {
        // On create, the combo gets one entry and it is selected, the password field is limited to
        // 12 units and focused, and "ready" is flushed for whoever reads the output.
        if (event == uiframe::kEventCreate) {
            ComboAddString(u"EX_COMBO_MutiFactor",
                           CAgent::GetLangStrByKey(u"Auth_Type_Password_Input"));
            ComboSetCurSel(u"EX_COMBO_MutiFactor", 0);
            SetLimitText(u"EX_PWDEDIT_Auth", 12);
            SetFocus(u"EX_PWDEDIT_Auth");
            std::printf("ready\n");
            std::fflush(stdout);
        } else if (event == uiframe::kEventClick && control == u"go_button") {
            Check();
        } else if (event == uiframe::kEventClick && control == u"btn_Cancel") {
            EndDialog(0);
        } else if (event == WM_WTSSESSION_CHANGE &&
                   (param1 == WTS_CONSOLE_DISCONNECT || param1 == WTS_SESSION_LOCK)) {
            EndDialog(0);
        }
        return CEventSink::OnXWndEvent(control, event, param1, param2);
    }
    void OnEnter() override { Check(); }
    void OnEsc() override { EndDialog(0); }

private:
    // An empty password never matches, so without UIFRAME_TEST_PASSWORD every attempt ends in the
    // error box.
    void Check() {
        if (GetText(u"EX_PWDEDIT_Auth") == password_ && !password_.empty()) {
            EndDialog(11);
            return;
        }
        // The box is parented to the dialog. After it is answered, the field is cleared and
        // focused again for another try.
        MessageBoxW(GetHandle(), CAgent::GetLangStrByKey(u"PswdVerifyError"), nullptr,
                    MB_OK | MB_ICONINFORMATION);
        SetText(u"EX_PWDEDIT_Auth", u"");
        SetFocus(u"EX_PWDEDIT_Auth");
    }

    std::u16string password_;
};

}  // namespace

int main(int argc, char** argv) {
    // The exit codes are 2 for a usage error, 3 when there is no UI application and 4 for a
    // refused load, whose reason goes to stderr.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <layout> <language>\n", argv[0]);
        return 2;
    }
    if (XApp::InitInstance() == nullptr) return 3;
    // This is the first line on stdout; the GUI tests require "automation 1".
    std::printf("automation %d\n", uiframe::EnableUiAutomation() ? 1 : 0);
    std::fflush(stdout);
    if (!CFrameMgr::LoadFile(Wide(argv[1]), Wide(argv[2]))) {
        std::fprintf(stderr, "%s\n", CFrameMgr::LastError().c_str());
        return 4;
    }
    const char* password = std::getenv("UIFRAME_TEST_PASSWORD");
    long end = 0;
    {
        // The block ends the dialog's life before the application is deleted.
        PasswordDialog dialog(Wide(password != nullptr ? password : ""));
        end = dialog.DoModal(u"Authentication", nullptr, nullptr, nullptr, 0x00CA0000);
    }
    // The value is 11 after the right password and 0 after Cancel, Esc, a lock or a disconnect.
    std::printf("end %ld\n", end);
    std::fflush(stdout);
    XApp::DeleteInstance();
    return 0;
}
