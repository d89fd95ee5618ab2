// The product's authentication frame and UiFrame's message boxes as people meet them: keyboard,
// names, hidden passwords, clipping and contrast, on a desktop of their own (run-gui-test).

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include "testing/child_program.h"
#include "testing/scoped_environment.h"
#include "testing/temp_machine_root.h"
#include "testing/window_for_people.h"
#include "uiframe/automation_client.h"
#include "uiframe/win_constants.h"

namespace uiframe::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvos::testing::ChildProgram;
using tarvos::testing::ScopedEnvironment;

// This name is used to wait for the frame, to check it and to close it. The test program always
// shows the frame named "Authentication".
constexpr char kWindow[] = "Authentication";

class WindowsForPeopleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path product = UIFRAME_PRODUCT_DIR;
        fs::create_directories(root_.driveC() / "ui");
        fs::copy(product / "Layout", root_.driveC() / "ui/Layout", fs::copy_options::recursive);
        fs::copy_file(product / "Language/English.lng", root_.driveC() / "ui/English.lng");
        // The framework tests' own layout names nothing: the checks must find that.
        fs::copy_file(fs::path(UIFRAME_FIXTURE_DIR) / "FrameLayout.XML",
                      root_.driveC() / "ui/Unnamed.XML");
        const fs::path folder = root_.root() / "automation";
        fs::create_directory(folder);
        // Mode 0700 leaves the socket's folder reachable only by its owner.
        chmod(folder.c_str(), 0700);
        socket_ = (folder / "ui.sock").string();
    }

    // The product's authentication frame (or another layout's), shown by the framework's test
    // program.
    void Start(const std::string& layout = "C:\\ui\\Layout\\FrameLayout.XML") {
        // Both variables are set only while Start runs, which covers the creation of the child
        // program. "secret" is the password the program accepts.
        ScopedEnvironment automation("TARVOS_UI_AUTOMATION", socket_);
        ScopedEnvironment password("UIFRAME_TEST_PASSWORD", "secret");
        program_ = std::make_unique<ChildProgram>(
            UIFRAME_TEST_PROGRAM, std::vector<std::string>{layout, "C:\\ui\\English.lng"},
            root_.root());
        // The program's first line reports whether EnableUiAutomation succeeded. Without
        // "automation 1" there is no socket to connect to.
        ASSERT_EQ(program_->ReadLine(), "automation 1");
        ASSERT_TRUE(client_.Connect(socket_, 15s)) << client_.LastError();
        // The client connects first and then waits, because the frame may show after the socket is
        // up.
        ASSERT_TRUE(client_.WaitForWindow(kWindow, 15s)) << client_.LastError();
    }

    void TearDown() override {
        // Ends the program at once instead of waiting for it to give up.
        if (client_.Connected()) client_.CloseWindow(kWindow);
    }

    tarvos::testing::TempMachineRoot root_;
    std::string socket_;
    std::unique_ptr<ChildProgram> program_;
    AutomationClient client_;
};

TEST_F(WindowsForPeopleTest, TheAuthenticationFrameServesPeople) {
    ASSERT_NO_FATAL_FAILURE(Start());
    tarvos::testing::CheckWindowForPeople({client_, kWindow, ""});
    const auto controls = client_.Controls(kWindow);
    ASSERT_TRUE(controls.has_value());
    // operator[] turns a missing id into an empty name, so the checks below fail with "" instead
    // of stopping.
    std::map<std::string, std::string> names;
    for (const ControlState& control : *controls)
        names[control.id] = control.name;
    // Named by the layout: a language key, a label of the frame.
    EXPECT_EQ(names["go_button"], "Continue");
    EXPECT_EQ(names["EX_PWDEDIT_Auth"], "Password");
    EXPECT_EQ(names["EX_COMBO_MutiFactor"], "Sign in with:");
}

TEST_F(WindowsForPeopleTest, AWindowWithAnUnnamedFieldFailsTheChecks) {
    // Unnamed.XML must still hold a frame named Authentication, because Start waits for kWindow.
    ASSERT_NO_FATAL_FAILURE(Start("C:\\ui\\Unnamed.XML"));
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        tarvos::testing::CheckWindowForPeople({client_, kWindow, ""});
    }
    std::string messages;
    for (int i = 0; i < failures.size(); ++i)
        messages += failures.GetTestPartResult(i).message() + std::string("\n");
    EXPECT_NE(messages.find("password EX_PWDEDIT_Auth has no accessible name"), std::string::npos)
        << messages;
    // The unnamed password field must be caught twice: by the automation side's check and by the
    // AT-SPI one.
    EXPECT_NE(messages.find("an AT-SPI password text has no name"), std::string::npos) << messages;
}

TEST_F(WindowsForPeopleTest, AMessageBoxServesPeople) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // "wrong" differs from "secret", so the program's Check shows its PswdVerifyError box after
    // the click.
    ASSERT_TRUE(client_.SetText(kWindow, "EX_PWDEDIT_Auth", "wrong"));
    ASSERT_TRUE(client_.Click(kWindow, "go_button"));
    const auto box = client_.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << client_.LastError();
    tarvos::testing::CheckWindowForPeople({client_, "MessageBox", "message-box"});
    ASSERT_TRUE(client_.AnswerMessageBox(IDOK)) << client_.LastError();
    // Waiting until the box is gone confirms that the IDOK answer reached it.
    ASSERT_TRUE(client_.WaitForWindowGone("MessageBox", 15s)) << client_.LastError();
}

}  // namespace
}  // namespace uiframe::test
