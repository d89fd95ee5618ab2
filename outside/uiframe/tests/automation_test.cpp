// The automation channel, driven from this process against a program that shows a frame.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/child_program.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"
#include "testing/test_account.h"
#include "uiframe/automation_client.h"

namespace uiframe::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvos::testing::ChildProgram;

// Frame name of the window the test program shows; every request below names it.
constexpr char kWindow[] = "Authentication";

// Sets an environment variable for the programs started while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Overwrites any earlier value, since the third argument is 1; the destructor removes the
        // variable rather than restoring an older value.
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { unsetenv(name_); }

private:
    // Keeps the caller's pointer, so the name must outlive this object; here every name is a
    // string literal.
    const char* name_;
};

class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path fixture = UIFRAME_FIXTURE_DIR;
        fs::create_directories(root_.driveC() / "ui");
        fs::copy_file(fixture / "FrameLayout.XML", root_.driveC() / "ui/FrameLayout.XML");
        fs::copy_file(fixture / "English.lng", root_.driveC() / "ui/English.lng");
        socketFolder_ = root_.root() / "automation";
        fs::create_directory(socketFolder_);
        // Owner-only access. AFolderOthersCanWriteIsNotServed shows the program refuses to serve
        // from a folder others can write.
        chmod(socketFolder_.c_str(), 0700);
        socket_ = (socketFolder_ / "ui.sock").string();
    }

    std::unique_ptr<ChildProgram> Start() {
        // Both variables live until this function returns, which is after ChildProgram has been
        // built with them. The password is the one the program accepts, as
        // DrivesAPasswordDialogFromAnotherProcess shows.
        ScopedEnv automation("TARVOS_UI_AUTOMATION", socket_);
        ScopedEnv password("UIFRAME_TEST_PASSWORD", "secret");
        return std::make_unique<ChildProgram>(
            UIFRAME_TEST_PROGRAM,
            std::vector<std::string>{"C:\\ui\\FrameLayout.XML", "C:\\ui\\English.lng"},
            root_.root());
    }

    // Starts the program and connects to it once its window shows.
    std::unique_ptr<ChildProgram> StartAndConnect(AutomationClient& client) {
        auto program = Start();
        // The program prints "automation 1" when it serves the socket, and "automation 0" when it
        // refuses to.
        EXPECT_EQ(program->ReadLine(), "automation 1");
        EXPECT_TRUE(client.Connect(socket_, 10s)) << client.LastError();
        EXPECT_TRUE(client.WaitForWindow(kWindow, 10s)) << client.LastError();
        return program;
    }

    tarvos::testing::TempMachineRoot root_;
    fs::path socketFolder_;
    std::string socket_;
};

// Waits until the control shows the text (input is carried out after its answer).
bool TextBecomes(AutomationClient& client, const std::string& control, const std::string& text) {
    // Polls 250 times at 20 ms, about five seconds, because the text only changes after the
    // request has been answered.
    for (int i = 0; i < 250; ++i) {
        if (client.Text(kWindow, control) == text) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST_F(AutomationTest, ReportsControlsFocusAndTheSchemeAndMovesTheFocusBothWays) {
    AutomationClient client;
    auto program = StartAndConnect(client);
    EXPECT_EQ(client.Title(kWindow), "Tarvos");
    auto controls = client.Controls(kWindow);
    ASSERT_TRUE(controls.has_value()) << client.LastError();
    std::vector<std::string> ids, focusable;
    for (const ControlState& control : *controls) {
        ids.push_back(control.id + ":" + control.role);
        if (control.focusable) focusable.push_back(control.id);
    }
    // Controls come in layout order with their roles; the hidden Pswd_Hint is still listed.
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "EX_COMBO_MutiFactor:combo", "EX_PWDEDIT_Auth:password", "go_button:button",
                       "bnt_Pswd_Hint:button", "Pswd_Hint:label", "btn_Cancel:button"}));
    // The hidden hint label is no stop for Tab.
    EXPECT_EQ(focusable, (std::vector<std::string>{"EX_COMBO_MutiFactor", "EX_PWDEDIT_Auth",
                                                   "go_button", "bnt_Pswd_Hint", "btn_Cancel"}));

    // Presses a key and reads the focus straight afterwards; "?" is returned when no focused
    // control is reported.
    auto focusAfter = [&](const char* key) {
        EXPECT_TRUE(client.PressKey(kWindow, key)) << client.LastError();
        return client.FocusedControl(kWindow).value_or("?");
    };
    // The password edit starts with focus, so one Tab reaches go_button and two BackTabs go back
    // past it to the combo.
    EXPECT_EQ(client.FocusedControl(kWindow), "EX_PWDEDIT_Auth");
    EXPECT_EQ(focusAfter("Tab"), "go_button");
    EXPECT_EQ(focusAfter("BackTab"), "EX_PWDEDIT_Auth");
    EXPECT_EQ(focusAfter("BackTab"), "EX_COMBO_MutiFactor");

    // An unknown scheme name is refused. Dark and light must each keep every reported control at
    // 4.5 or more.
    EXPECT_FALSE(client.SetColorScheme("sepia"));
    for (const char* scheme : {"dark", "light"}) {
        ASSERT_TRUE(client.SetColorScheme(scheme)) << client.LastError();
        auto contrasts = client.Contrast(kWindow);
        ASSERT_TRUE(contrasts.has_value()) << client.LastError();
        EXPECT_FALSE(contrasts->empty());
        for (const ControlContrastState& contrast : *contrasts)
            EXPECT_GE(contrast.ratio, 4.5) << scheme << " " << contrast.id;
    }
    EXPECT_EQ(client.ClippedControls(kWindow), std::vector<std::string>{});
    // The peer is the program itself, identified by its process id.
    EXPECT_GT(client.PeerProcess(), 0);
    EXPECT_EQ(client.PeerProcess(), program->pid());
    // Asking about a window that is not shown gives no value at all, not an empty list.
    EXPECT_FALSE(client.Controls("NoSuchWindow").has_value());
    ASSERT_TRUE(client.CloseWindow(kWindow));
    // Closing by the title bar ends the run with 2, which the program prints as its end value.
    EXPECT_TRUE(program->WaitForLine("end 2"));  // IDCANCEL
}

TEST_F(AutomationTest, DrivesAPasswordDialogFromAnotherProcess) {
    AutomationClient client;
    auto program = StartAndConnect(client);

    auto windows = client.Windows();
    ASSERT_TRUE(windows.has_value());
    EXPECT_NE(std::find(windows->begin(), windows->end(), kWindow), windows->end());
    // The window's own text is its title; the combo starts on its first entry, "Password".
    EXPECT_EQ(client.Text(kWindow), "Tarvos");
    EXPECT_EQ(client.Selection(kWindow, "EX_COMBO_MutiFactor"), 0);
    EXPECT_EQ(client.Text(kWindow, "EX_COMBO_MutiFactor"), "Password");
    EXPECT_EQ(client.IsVisible(kWindow, "Pswd_Hint"), false);
    EXPECT_EQ(client.IsEnabled(kWindow, "go_button"), true);

    // Typed keys stop at the edit's 12 characters; the edit shows dots, never the password.
    ASSERT_TRUE(client.TypeText(kWindow, "EX_PWDEDIT_Auth", "abcdefghijklm"));
    // Twelve copies of the three-byte UTF-8 sequence for the dot, one for each character the edit
    // kept.
    std::string twelveDots;
    for (int i = 0; i < 12; ++i)
        twelveDots += "\xE2\x97\x8F";
    EXPECT_TRUE(TextBecomes(client, "EX_PWDEDIT_Auth", twelveDots))
        << client.Text(kWindow, "EX_PWDEDIT_Auth").value_or("?");

    // A wrong password: the program's message box is read and answered from here.
    ASSERT_TRUE(client.PressKey(kWindow, "Enter"));
    // The box only appears after Enter has been handled, so the test waits for it rather than
    // reading it at once.
    auto box = client.WaitForMessageBox(10s);
    ASSERT_TRUE(box.has_value()) << client.LastError();
    EXPECT_EQ(box->text, "The password is not correct.");
    EXPECT_EQ(box->caption, "Tarvos");
    EXPECT_EQ(box->icon, "information");
    EXPECT_EQ(box->buttons, std::vector<int>{1});
    EXPECT_FALSE(client.AnswerMessageBox(6));  // no Yes button
    // The refused answer left the box open, so button 1 can still answer it.
    ASSERT_TRUE(client.AnswerMessageBox(1));
    // After the wrong password, the program empties the edit.
    EXPECT_TRUE(TextBecomes(client, "EX_PWDEDIT_Auth", ""));
    // The outer value says the request worked; the empty inner value says no box is shown now.
    auto none = client.MessageBox();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    std::string picture = (root_.root() / "window.png").string();
    ASSERT_TRUE(client.Screenshot(kWindow, picture)) << client.LastError();
    std::ifstream png(picture, std::ios::binary);
    char magic[8] = {};
    png.read(magic, sizeof(magic));
    // The first eight bytes must be the PNG file signature.
    EXPECT_EQ(std::string(magic, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // SetText puts the accepted password in directly; clicking go_button then ends the run with
    // 11, and the program exits with 0.
    ASSERT_TRUE(client.SetText(kWindow, "EX_PWDEDIT_Auth", "secret"));
    ASSERT_TRUE(client.Click(kWindow, "go_button"));
    EXPECT_TRUE(program->WaitForLine("end 11"));
    EXPECT_EQ(program->Finish(), 0);
}

TEST_F(AutomationTest, EndingsAndRefusedRequests) {
    struct Case {
        const char* what;
        std::function<bool(AutomationClient&)> end;
        const char* line;
    };
    // Each case starts a fresh program, checks requests that must fail, then ends the window in
    // its own way and expects the matching end line.
    const Case cases[] = {
        {"session lock", [](AutomationClient& c) { return c.SessionChange(kWindow, 7); }, "end 0"},
        {"Esc", [](AutomationClient& c) { return c.PressKey(kWindow, "Esc"); }, "end 0"},
        {"close button", [](AutomationClient& c) { return c.CloseWindow(kWindow); }, "end 2"},
        {"cancel button", [](AutomationClient& c) { return c.Click(kWindow, "btn_Cancel"); },
         "end 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AutomationClient client;
        auto program = StartAndConnect(client);
        // Errors name their cause: an unknown control gives "no control", and a wait that runs out
        // gives "timed out".
        EXPECT_FALSE(client.Click(kWindow, "NoSuchControl"));
        EXPECT_NE(client.LastError().find("no control"), std::string::npos);
        EXPECT_FALSE(client.Click("NoSuchWindow", "go_button"));
        EXPECT_FALSE(client.Click(kWindow, "Pswd_Hint"));  // hidden
        // A key the channel does not know makes the request fail.
        EXPECT_FALSE(client.PressKey(kWindow, "F13"));
        EXPECT_FALSE(client.WaitForWindow("NoSuchWindow", 50ms));
        EXPECT_NE(client.LastError().find("timed out"), std::string::npos);
        ASSERT_TRUE(c.end(client)) << client.LastError();
        EXPECT_TRUE(program->WaitForLine(c.line));
        // The program may exit before the window is seen to go, so a dropped connection is
        // accepted as well.
        EXPECT_TRUE(client.WaitForWindowGone(kWindow, 5s) || !client.Connected());
        EXPECT_EQ(program->Finish(), 0);
    }
}

TEST_F(AutomationTest, AFolderOthersCanWriteIsNotServed) {
    // The folder SetUp made 0700 is opened to everyone before the program starts.
    chmod(socketFolder_.c_str(), 0777);
    auto program = Start();
    EXPECT_EQ(program->ReadLine(), "automation 0");
    // In that case no socket file is created either.
    EXPECT_FALSE(fs::exists(socket_));
    // Nothing can reach the window to end it, so the program is killed.
    program->Kill();
}

TEST_F(AutomationTest, APeerOfAnotherAccountIsRefused) {
    tarvos::testing::TemporaryAccount other;
    // A second account on the machine, which the child process below runs as.
    ASSERT_ACCOUNT_MADE(other);
    // A folder the other account can reach, so that only the server's own check stands in its way.
    std::string pattern = (fs::temp_directory_path() / "uiframe-peer-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the new folder's path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    socketFolder_ = pattern;
    socket_ = (socketFolder_ / "ui.sock").string();
    AutomationClient client;
    auto program = StartAndConnect(client);
    // mkdtemp made the folder 0700, which the program requires at start; only now that it serves
    // is the folder opened to the other account.
    chmod(socketFolder_.c_str(), 0755);
    chmod(socket_.c_str(), 0666);

    // Runs the lambda in a process of the other account and returns its two flags.
    auto result = tarvos::testing::RunInChild(
        [&]() -> std::vector<int64_t> {
            AutomationClient stranger;
            bool connected = stranger.Connect(socket_, 2s);
            // Windows() is only tried once connecting has worked.
            bool answered = connected && stranger.Windows().has_value();
            return {connected ? 1 : 0, answered ? 1 : 0};
        },
        &other);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)[0], 1);  // the socket was reachable ...
    EXPECT_EQ((*result)[1], 0);  // ... and the server hung up on it
    // The program's own account is still served.
    EXPECT_TRUE(client.Windows().has_value());
    ASSERT_TRUE(client.PressKey(kWindow, "Esc"));
    EXPECT_TRUE(program->WaitForLine("end 0"));
    program->Finish();
    // The folder lies outside root_, so it is removed here by hand.
    fs::remove_all(socketFolder_);
}

}  // namespace
}  // namespace uiframe::test
