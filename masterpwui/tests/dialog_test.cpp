// The change dialog and the initial-password view driven as a person would, in a host program
// that loads MasterPwUi.dll.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/accounts.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "window_fixture.h"

namespace tarvos::masterpwui::test {
namespace {

// Drives the change dialog, the console authentication export and the embedded initial-password
// view through the automation client as a person would, then checks which password each home
// takes. Each test starts the host with one export, fills edit controls by name, and waits for
// button states, labels or message boxes. It then ends the window so that Result() yields the line
// the host prints when the export returns. The fixture's homes begin with kFirstPassword, so
// checks pass it as the password that works until a change succeeds. kCurrent to kHint name the
// change dialog's four edits.
constexpr char kCurrent[] = "EX_PWDEDIT_CurrentDefaultPswd";
constexpr char kNew[] = "EX_PWDEDIT_NewDefaultPswd";
constexpr char kConfirm[] = "EX_PWDEDIT_NewDefaultPswdConfirm";
constexpr char kHint[] = "EX_EDIT_NewDefaultPswd_Hint";
// Button id handed to AnswerMessageBox to dismiss a warning box as OK.
constexpr int kIdOk = 1;

class ChangeDialog : public MasterPwWindowTest {
protected:
    // The hint is written last, so after a call the OK state is read through OkBecomes rather than
    // at once.
    void FillChange(const std::string& current, const std::string& next,
                    const std::string& confirmation, const std::string& hint) {
        Fill(kChangeWindow, kCurrent, current);
        Fill(kChangeWindow, kNew, next);
        Fill(kChangeWindow, kConfirm, confirmation);
        Fill(kChangeWindow, kHint, hint);
    }
    // Whether OK comes to be enabled (or disabled).
    bool OkBecomes(bool enabled) {
        // Passes the wanted state to Becomes, which polls IsEnabled on "btn_Ok" until it matches.
        return Becomes([&] { return ui_.IsEnabled(kChangeWindow, "btn_Ok"); }, enabled);
    }
};

// A full change with a Coffer. OK starts disabled on empty fields and is enabled by valid input.
// After OK the export returns 0, and the master key, stored password and Coffer take "Fresh 42!"
// and refuse "Master99". The hint is stored exactly as typed.
TEST_F(ChangeDialog, ChangesTheCofferTheMasterKeyAndTheStoredPassword) {
    MakeCoffer();
    Start("TRV_ShowChangeMasterPswd", kChangeWindow);
    EXPECT_TRUE(OkBecomes(false));
    FillChange("Master99", "Fresh 42!", "Fresh 42!", "Don't forget");
    ASSERT_TRUE(OkBecomes(true));
    ASSERT_TRUE(ui_.Click(kChangeWindow, "btn_Ok")) << ui_.LastError();
    // The export returns once the dialog has closed (and the host then ends, channel and all).
    ASSERT_EQ(Result(), "0");
    ExpectEveryHomeTakes(u"Fresh 42!", kFirstPassword);
    EXPECT_EQ(StoredHint(), u"Don't forget");
}

// The length floor: "abc" (three characters) keeps OK disabled, while "abcd" (four) enables it and
// rates Weak. Clearing the hint, or a confirmation of "abce", disables it again.
TEST_F(ChangeDialog, OkWaitsForCompleteInputAndTheStrengthFollowsTyping) {
    Start("TRV_ShowChangeMasterPswd", kChangeWindow);
    FillChange("Master99", "abc", "abc", "hint");
    EXPECT_TRUE(OkBecomes(false)) << "three characters";
    FillChange("Master99", "abcd", "abcd", "hint");
    EXPECT_TRUE(OkBecomes(true)) << "four characters";
    EXPECT_TRUE(
        Becomes([&] { return ui_.Text(kChangeWindow, "Pswd_Strength"); }, std::string("Weak")));
    Fill(kChangeWindow, kHint, "");
    EXPECT_TRUE(OkBecomes(false)) << "no hint";
    Fill(kChangeWindow, kHint, "hint");
    Fill(kChangeWindow, kConfirm, "abce");
    EXPECT_TRUE(OkBecomes(false)) << "mismatch";
    // Esc discards the typed "abcd", so every home still takes kFirstPassword. No Coffer was made
    // here, hence false.
    ASSERT_TRUE(ui_.PressKey(kChangeWindow, "Esc"));
    EXPECT_EQ(Result(), "0");
    ExpectEveryHomeTakes(kFirstPassword, u"abcd", false);
}

// "Master98" differs from kFirstPassword in its last digit only.
TEST_F(ChangeDialog, AWrongCurrentPasswordIsToldAndChangesNothing) {
    MakeCoffer();
    Start("TRV_ShowChangeMasterPswd", kChangeWindow);
    FillChange("Master98", "Fresh 42!", "Fresh 42!", "hint");
    ASSERT_TRUE(ui_.Click(kChangeWindow, "btn_Ok"));
    // The box comes from Tell: the product name as caption and a warning icon.
    const auto box = ui_.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << ui_.LastError();
    EXPECT_EQ(box->text, "The current password is incorrect.");
    EXPECT_EQ(box->caption, "Tarvos");
    EXPECT_EQ(box->icon, "warning");
    ASSERT_TRUE(ui_.AnswerMessageBox(kIdOk));
    // The dialog goes on once the box has gone.
    EXPECT_TRUE(Becomes([&] { return ui_.Text(kChangeWindow, kHint); }, std::string()))
        << "the fields are cleared";
    // After the error the focus returns to the current-password edit, ready for another try.
    EXPECT_TRUE(Becomes([&] { return ui_.FocusedControl(kChangeWindow); }, std::string(kCurrent)));
    EXPECT_TRUE(OkBecomes(false));
    ASSERT_TRUE(ui_.Click(kChangeWindow, "btn_Cancel"));
    EXPECT_EQ(Result(), "0");
    // Cancelling after the refusal leaves all three homes on "Master99".
    ExpectEveryHomeTakes(kFirstPassword, u"Fresh 42!");
}

// A second host, started while the first dialog is open, shows the already-running message instead
// of a dialog and returns 0; the first dialog stays.
TEST_F(ChangeDialog, ASecondDialogDoesNotAppear) {
    Start("TRV_ShowChangeMasterPswd", kChangeWindow);
    // The variable is set before the second child starts, so that child inherits its own socket
    // path and secondUi can connect to it apart from ui_.
    const std::string secondSocket = (root_.root() / "second.sock").string();
    ::setenv("TARVOS_UI_AUTOMATION", secondSocket.c_str(), 1);
    testing::ChildProgram second(MASTERPWUI_TEST_HOST, {"TRV_ShowChangeMasterPswd"}, root_.root());
    uiframe::AutomationClient secondUi;
    ASSERT_TRUE(secondUi.Connect(secondSocket, 15s)) << secondUi.LastError();
    const auto box = secondUi.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << secondUi.LastError();
    EXPECT_EQ(box->text, "Another instance of this program is already running.");
    EXPECT_EQ(secondUi.IsVisible(kChangeWindow), false);
    ASSERT_TRUE(secondUi.AnswerMessageBox(kIdOk));
    EXPECT_TRUE(second.WaitForLine("result 0"));
    EXPECT_EQ(ui_.IsVisible(kChangeWindow), true) << "the first stays";
    ASSERT_TRUE(ui_.PressKey(kChangeWindow, "Esc"));
    EXPECT_EQ(Result(), "0");
}

// Registers the current account with AuthGate before each test so that TRV4ConsolePluginAuth can
// raise AuthGate's "Authentication" dialog.
class ConsoleAuthentication : public MasterPwWindowTest {
protected:
    void SetUp() override {
        MasterPwWindowTest::SetUp();
        // AuthGate finds the account's key store through the machine's profile list.
        const platform::Account me = platform::CurrentAccount();
        platform::EnsureProfile(me);
        platform::registry::Key key;
        ASSERT_EQ(platform::registry::Key::Create(
                      platform::registry::Root::kLocalMachine,
                      u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" +
                          platform::Utf8ToWide(me.sid),
                      platform::registry::kAllAccess, key),
                  0u);
        ASSERT_EQ(key.SetString(u"ProfileImagePath", me.profile, platform::registry::kExpandString),
                  0u);
        // AuthGate registers itself for the current user; a non-zero exit code fails the setup.
        const int registered = platform::WaitForProcess(platform::StartProcess(
            std::filesystem::path(TARVOS_PRODUCT_FOLDER) / "AuthGate.exe", {"-RegServerPerUser"}));
        ASSERT_EQ(registered, 0);
    }
    // Runs the export in the host and answers AuthGate's dialog with the password (Esc when
    // empty); the export's result.
    std::optional<std::string> Authenticate(const std::string& password) {
        // Each call replaces host_ with a fresh host, and the client connects only if it is not
        // already connected.
        host_ = std::make_unique<testing::ChildProgram>(
            MASTERPWUI_TEST_HOST, std::vector<std::string>{"TRV4ConsolePluginAuth"}, root_.root());
        if ((!ui_.Connected() && !ui_.Connect(socket_, 15s)) ||
            !ui_.WaitForWindow("Authentication", 15s)) {
            ADD_FAILURE() << ui_.LastError();
            return std::nullopt;
        }
        // An empty password stands for cancelling with Esc.
        if (password.empty()) {
            EXPECT_TRUE(ui_.PressKey("Authentication", "Esc"));
        } else {
            EXPECT_TRUE(ui_.SetText("Authentication", "EX_PWDEDIT_Auth", password));
            EXPECT_TRUE(ui_.Click("Authentication", "go_button"));
        }
        return Result();
    }
};

// "Master99" opens the console (result 1), and cancelling does not (result 0).
TEST_F(ConsoleAuthentication, TheConsoleOpensOnlyForTheMasterPassword) {
    EXPECT_EQ(Authenticate("Master99"), "1");
    EXPECT_EQ(Authenticate(""), "0");
}

class InitialView : public MasterPwWindowTest {};

// The view is embedded in the host's own window, with that window's "btn_Cancel" as the caller's
// button. The button stays disabled until the input is complete. A "check" with a mismatch is told
// and returns 0, changing nothing. A corrected "check" returns 1 and sets the password and hint.
// "hide" then returns 1 and hides the edits.
TEST_F(InitialView, TheEmbeddedViewEnablesTheCallersButtonAndSetsThePassword) {
    host_ = std::make_unique<testing::ChildProgram>(
        MASTERPWUI_TEST_HOST, std::vector<std::string>{"embedded"}, root_.root());
    ASSERT_TRUE(ui_.Connect(socket_, 15s)) << ui_.LastError();
    ASSERT_TRUE(ui_.WaitForWindow("Authentication", 15s)) << ui_.LastError();
    // The host turns "show" into TRV_ChangePswdView with command 5, and "hide" into the same call
    // with command 0.
    host_->WriteLine("show");
    ASSERT_EQ(Result(), "1");
    const char* window = "Authentication";
    EXPECT_TRUE(Becomes([&] { return ui_.IsEnabled(window, "btn_Cancel"); }, false))
        << "the caller's button waits";
    Fill(window, "EX_PWDEDIT_Win", "Brand new1");
    Fill(window, "EX_PWDEDIT_WinConfirm", "Brand new1");
    Fill(window, "EX_EDIT_NewDefaultPswd_Hint", "it's new");
    EXPECT_TRUE(Becomes([&] { return ui_.IsEnabled(window, "btn_Cancel"); }, true));

    // Changing only the confirmation, to "Brand new2", makes the input incomplete again.
    Fill(window, "EX_PWDEDIT_WinConfirm", "Brand new2");
    ASSERT_TRUE(Becomes([&] { return ui_.IsEnabled(window, "btn_Cancel"); }, false));
    host_->WriteLine("check");
    const auto box = ui_.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << ui_.LastError();
    EXPECT_EQ(box->text, "The passwords do not match.");
    ASSERT_TRUE(ui_.AnswerMessageBox(kIdOk));
    EXPECT_EQ(Result(), "0");
    // The refused check stored nothing; there is no Coffer in this test, hence false.
    ExpectEveryHomeTakes(kFirstPassword, u"Brand new1", false);

    Fill(window, "EX_PWDEDIT_Win", "Brand new1");
    Fill(window, "EX_PWDEDIT_WinConfirm", "Brand new1");
    Fill(window, "EX_EDIT_NewDefaultPswd_Hint", "it's new");
    ASSERT_TRUE(Becomes([&] { return ui_.IsEnabled(window, "btn_Cancel"); }, true));
    host_->WriteLine("check");
    EXPECT_EQ(Result(), "1");
    // The new password now opens every home and kFirstPassword none of them.
    ExpectEveryHomeTakes(u"Brand new1", kFirstPassword, false);
    EXPECT_EQ(StoredHint(), u"it's new");

    host_->WriteLine("hide");
    EXPECT_EQ(Result(), "1");
    EXPECT_TRUE(Becomes([&] { return ui_.IsVisible(window, "EX_PWDEDIT_Win"); }, false));
}

}  // namespace
}  // namespace tarvos::masterpwui::test
