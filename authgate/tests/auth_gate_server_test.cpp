// AuthGate.exe through its COM classes, as the suite's programs use it: activated in a process of
// its own, its dialog driven through the UI automation channel.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "authgate/auth_gate.h"
#include "authgate_fixture.h"
#include "bulkcipher/bulkcipher.h"
#include "platform/accounts.h"
#include "platform/com/bstr.h"
#include "platform/com/initialize.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "platform/window_messages.h"
#include "produtil/product_utility.h"
#include "server_fixture.h"
#include "uiframe/automation_client.h"

namespace tarvos::authgate::test {
namespace {

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. For example,
// é is the bytes C3 A9; A9 & C0 is 80, so the pair counts once.
size_t CharacterCount(const std::string& utf8) {
    size_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// The call runs asynchronously; the test drives its dialog and then reads the result from the
// future.
TEST_F(AuthGateServerTest, TheMasterPasswordIsAcceptedAfterAWrongOneWasRefused) {
    std::future<int32_t> call = Authenticate();
    WaitForDialog();
    Screenshot("authentication");
    // The edit takes twelve characters; a thirteenth is rejected.
    ASSERT_TRUE(ui_.TypeText(kWindow, kEdit, "abcdefghijklm"));
    // Counts characters rather than bytes, so the check holds whatever letters the edit keeps.
    EXPECT_EQ(CharacterCount(ui_.Text(kWindow, kEdit).value_or("")), 12u);
    ASSERT_TRUE(ui_.Click(kWindow, "go_button"));
    const auto box = ui_.WaitForMessageBox(10s);
    ASSERT_TRUE(box.has_value()) << ui_.LastError();
    EXPECT_EQ(box->icon, "information");
    EXPECT_EQ(box->caption, "Tarvos");
    ASSERT_TRUE(ui_.AnswerMessageBox(kIdOk));
    // The refused password is cleared once the message is gone.
    std::optional<std::string> left;
    // Polls for at most 100 × 50 ms, which is 5 seconds, because the edit is cleared only after
    // the message box has closed.
    for (int tries = 0; tries < 100; ++tries) {
        left = ui_.Text(kWindow, kEdit);
        if (left && left->empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    // A missing text falls back to "x", so an unreadable edit fails instead of passing as empty.
    EXPECT_EQ(left.value_or("x"), "");

    // The master password created for the suite now passes, and the waiting call returns 0.
    Answer("Master99");
    ASSERT_EQ(call.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(call.get(), 0);
}

// The file gets a file password in its first slot and the account's own random key in its second,
// which lets the owner's master password open it too.
TEST_F(AuthGateServerTest, ASelfDecryptingFileOpensByItsPasswordOrTheOwnersMasterPassword) {
    const std::u16string file = Encrypt(u"report.exe", "first1", OwnFileKey(), true);
    struct Case {
        std::string password;
        int32_t type;
    };
    // Each case names the password type the server must report: the file's own password or the
    // master password.
    for (const Case& c : {Case{"first1", ::authgate::kPasswordOfFile},
                          Case{"Master99", ::authgate::kPasswordMaster}}) {
        std::future<Ex2Result> call = Ex2(file);
        WaitForDialog();
        Answer(c.password);
        ASSERT_EQ(call.wait_for(15s), std::future_status::ready);
        const Ex2Result result = call.get();
        EXPECT_EQ(result.result, ::authgate::kAuthOk);
        EXPECT_EQ(result.type, c.type);
        EXPECT_EQ(platform::WideToUtf8(result.password), c.password);
        // Neither round may leave the decrypt list behind in the account's temp folder.
        EXPECT_FALSE(std::filesystem::exists(platform::ToHostPath(
            platform::TempFolder(platform::CurrentAccount()) + u"\\RZT\\File_Decrypt_List.txt")));
        // Waits for the old dialog to close so that the next round's WaitForDialog cannot find it.
        ASSERT_TRUE(ui_.WaitForWindowGone(kWindow, 10s));
    }
}

// The hint stays hidden until the button toggles it, and a second click hides it again.
TEST_F(AuthGateServerTest, TheHintButtonShowsAndHidesTheFirstFilesHint) {
    const std::u16string file = Encrypt(u"hinted.exe", "first1", OwnFileKey(), true, u"our street");
    std::future<Ex2Result> call = Ex2(file);
    WaitForDialog();
    EXPECT_EQ(ui_.IsVisible(kWindow, "Pswd_Hint"), std::optional<bool>(false));
    ASSERT_TRUE(ui_.Click(kWindow, "bnt_Pswd_Hint"));
    EXPECT_EQ(ui_.IsVisible(kWindow, "Pswd_Hint"), std::optional<bool>(true));
    EXPECT_EQ(ui_.Text(kWindow, "Pswd_Hint").value_or(""), "our street");
    ASSERT_TRUE(ui_.Click(kWindow, "bnt_Pswd_Hint"));
    EXPECT_EQ(ui_.IsVisible(kWindow, "Pswd_Hint"), std::optional<bool>(false));
    // Escape without a password ends the call as refused.
    ASSERT_TRUE(ui_.PressKey(kWindow, "Esc"));
    ASSERT_EQ(call.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(call.get().result, ::authgate::kAuthRefused);
}

TEST_F(AuthGateServerTest, AnExecutableInAProtectedFolderIsRefusedWithAMessage) {
    // The mixed-case name checks that the protected-folder comparison ignores case.
    std::future<Ex2Result> call = Ex2(platform::WindowsFolder() + u"\\SYSTEM32\\Tool.EXE");
    // Connects directly instead of calling WaitForDialog, because only a warning box appears here
    // and no dialog.
    ASSERT_TRUE(ui_.Connect(socket_, 15s)) << ui_.LastError();
    const auto box = ui_.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << ui_.LastError();
    EXPECT_EQ(box->icon, "warning");
    ASSERT_TRUE(ui_.AnswerMessageBox(kIdOk));
    ASSERT_EQ(call.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(call.get().result, ::authgate::kAuthProtectedFile);
}

// Each way of closing must end the call with 1. The trace names the way that failed.
TEST_F(AuthGateServerTest, CancelEscASessionLockOrDisconnectAndTheCloseBoxEndTheDialogWithOne) {
    for (const std::string way : {"cancel", "esc", "lock", "disconnect", "close"}) {
        SCOPED_TRACE(way);
        std::future<int32_t> call = Authenticate();
        WaitForDialog();
        // done records whether the action itself succeeded, so that a failed click or post is
        // reported apart from a wrong result.
        bool done = false;
        if (way == "cancel") done = ui_.Click(kWindow, "btn_Cancel");
        if (way == "esc") done = ui_.PressKey(kWindow, "Esc");
        // Session events reach the dialog as the session's relay posts them.
        const uint32_t session = platform::CurrentSessionId();
        // The lock and disconnect ways post the session-change message with different values,
        // addressed to the current session.
        if (way == "lock") {
            done = platform::PostSessionMessage(session, platform::kWmWtsSessionChange, 7,
                                                session) > 0;
        }
        if (way == "disconnect") {
            done = platform::PostSessionMessage(session, platform::kWmWtsSessionChange, 2,
                                                session) > 0;
        }
        if (way == "close") done = ui_.CloseWindow(kWindow);
        ASSERT_TRUE(done) << ui_.LastError();
        ASSERT_EQ(call.wait_for(15s), std::future_status::ready);
        EXPECT_EQ(call.get(), 1);
        // The dialog must be gone before the next way opens another one.
        ASSERT_TRUE(ui_.WaitForWindowGone(kWindow, 10s));
    }
}

// The first call waits in its dialog with kind 3. A second gate object then exercises refusal,
// terminate and security while that dialog is open.
TEST_F(AuthGateServerTest, TerminateByKindClosesTheWaitingDialogAndASecondDialogIsRefused) {
    std::future<int32_t> waiting = std::async(std::launch::async, [this] {
        int32_t result = -1;
        gate_->ASF_AuthenticationEx(0, 3, &result, nullptr, -1);
        return result;
    });
    WaitForDialog();

    // A second object from a new activation of the same class.
    std::unique_ptr<IAuthGate> second;
    ASSERT_EQ(::authgate::CreateAuthGate(second), com::S_OK);
    std::future<int32_t> refused = std::async(std::launch::async, [&second] {
        int32_t result = -1;
        second->ASF_Authentication(0, &result, nullptr, -1);
        return result;
    });
    // The second call is refused with a message box instead of a second dialog; once the box is
    // answered it returns 1.
    const auto box = ui_.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << ui_.LastError();
    ASSERT_TRUE(ui_.AnswerMessageBox(kIdOk));
    ASSERT_EQ(refused.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(refused.get(), 1);

    // A negative kind returns 1; kind 3 returns 0 and ends the first call with 1.
    int32_t negative = -1;
    ASSERT_EQ(second->ASF_AuthenticationTerminate(-1, &negative), com::S_OK);
    EXPECT_EQ(negative, 1);
    int32_t terminated = -1;
    ASSERT_EQ(second->ASF_AuthenticationTerminate(3, &terminated), com::S_OK);
    EXPECT_EQ(terminated, 0);
    ASSERT_EQ(waiting.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 1);

    // The security call with these arguments answers 1.
    int32_t security = -1;
    ASSERT_EQ(second->ASF_AuthenticationSecurity(0, nullptr, 0, nullptr, &security, -2, -1),
              com::S_OK);
    EXPECT_EQ(security, 1);
}

// Clearing bSetupDone in the suite's key under the current user marks setup as not done.
TEST_F(AuthGateServerTest, BeforeSetUpEveryMethodAnswersNotReadyWithoutAWindow) {
    platform::registry::Key suite;
    ASSERT_EQ(platform::registry::Key::Open(platform::registry::Root::kCurrentUser,
                                            u"Software\\Qarnco Tarvos",
                                            platform::registry::kAllAccess, suite),
              0u);
    // Every method must then answer kAuthNotReady, and no window may open.
    ASSERT_EQ(suite.SetDword(u"bSetupDone", 0), 0u);
    int32_t result = -1;
    ASSERT_EQ(gate_->ASF_Authentication(0, &result, nullptr, -1), com::S_OK);
    EXPECT_EQ(result, ::authgate::kAuthNotReady);
    result = -1;
    ASSERT_EQ(gate_->ASF_AuthenticationEx(0, 3, &result, nullptr, -1), com::S_OK);
    EXPECT_EQ(result, ::authgate::kAuthNotReady);
    int32_t type = -7;
    com::BSTR password = nullptr;
    com::Bstr file(root_.workWin() + u"\\report.exe");
    result = -1;
    ASSERT_EQ(gate_->ASF_AuthenticationEx2(0, &type, &password, file.get(), &result, nullptr, -1),
              com::S_OK);
    // The password string is freed whatever the call left in it.
    com::SysFreeString(password);
    EXPECT_EQ(result, ::authgate::kAuthNotReady);
    // An empty window list shows that no dialog or message box was opened.
    ASSERT_TRUE(ui_.Connect(socket_, 15s)) << ui_.LastError();
    const auto windows = ui_.Windows();
    ASSERT_TRUE(windows.has_value());
    EXPECT_TRUE(windows->empty());
}

// Goes through the server's VerifyPswd path, so the length argument is applied there before
// checking.
TEST_F(AuthGateServerTest, ThePasswordProviderChecksTheStoredPasswordAndTheLastFile) {
    ProductUtility::WriteWindowsPassword(u"Windows1");
    std::unique_ptr<IQarnPasswordProvider> provider;
    ASSERT_EQ(::authgate::CreatePasswordProvider(provider), com::S_OK);
    struct Case {
        std::u16string password;
        int32_t length;
        int32_t result;
    };
    // Cases: exact match with length 8 gives 0; a 9-character string cut to length 8 also gives 0;
    // a different password gives 12; an empty string with length 0 gives 12.
    for (const Case& c : {Case{u"Windows1", 8, 0}, Case{u"Windows1x", 8, 0},
                          Case{u"Windows2", 8, 12}, Case{u"", 0, 12}}) {
        com::Bstr password(c.password);
        int32_t result = -1;
        ASSERT_EQ(provider->VerifyPswd(password.get(), c.length, &result), com::S_OK);
        EXPECT_EQ(result, c.result) << platform::WideToUtf8(c.password);
    }
}

}  // namespace
}  // namespace tarvos::authgate::test
