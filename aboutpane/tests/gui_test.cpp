// The About window as people meet it, shown by About_Show in a host program (run-gui-test).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "aboutpane_fixture.h"
#include "testing/child_program.h"
#include "testing/window_for_people.h"
#include "uiframe/automation_client.h"

namespace tarvos::aboutpane::test {
namespace {

using namespace std::chrono_literals;

// Starts the host program against the fixture's machine root, connects to its automation socket
// and waits for the About window. Prepare lets subclasses set things before the host starts.
class AboutWindow : public AboutPaneTest {
protected:
    void SetUp() override {
        AboutPaneTest::SetUp();
        // Keeps a platform the runner already chose. Otherwise Qt renders off screen, so no
        // display is needed.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Runs before the host is launched, so the window sees these settings when it starts.
        Prepare();
        socket_ = (root_.root() / "ui.sock").string();
        ::setenv("TARVOS_UI_AUTOMATION", socket_.c_str(), 1);
        // Launched after the automation variable is set, so the child inherits the socket path
        // from its environment.
        host_.emplace(ABOUTPANE_TEST_HOST, std::vector<std::string>{}, root_.root());
        ASSERT_TRUE(ui_.Connect(socket_, 15s)) << ui_.LastError();
        ASSERT_TRUE(ui_.WaitForWindow("About", 15s)) << ui_.LastError();
    }
    void TearDown() override {
        // The host is ended first, before the variable and the fixture's root are removed.
        host_.reset();
        ::unsetenv("TARVOS_UI_AUTOMATION");
        AboutPaneTest::TearDown();
    }

    // Settings the window is to find when it starts.
    virtual void Prepare() {}

    std::string socket_;
    std::optional<testing::ChildProgram> host_;
    uiframe::AutomationClient ui_;
};

TEST_F(AboutWindow, ShowsTheProductAndServesPeople) {
    EXPECT_EQ(ui_.Text("About"), "Tarvos");
    EXPECT_EQ(ui_.Text("About", "Version_Status"), "4.0.14.19 ID1213");
    EXPECT_EQ(ui_.Text("About", "About_Copyright"), "Copyright © Qarnco. All rights reserved.");
    testing::CheckWindowForPeople({ui_, "About", "about"});
    ASSERT_TRUE(ui_.Click("About", "Website"));
    EXPECT_EQ(Opened(1), std::vector<std::string>{"https://www.qarnco.com/tarvos/"});
    ASSERT_TRUE(ui_.Click("About", "btn_Ok"));
    // The host prints this line only after About_Show returns, so seeing it confirms the modal
    // loop ended.
    EXPECT_TRUE(host_->WaitForLine("result 0"));
}

TEST_F(AboutWindow, EnterClosesIt) {
    ASSERT_TRUE(ui_.PressKey("About", "Enter"));
    EXPECT_TRUE(host_->WaitForLine("result 0"));
}

// Under a German user language the window speaks German.
class AboutWindowInGerman : public AboutWindow {
protected:
    void Prepare() override { testing::SetUserLanguage(u"German"); }
};

TEST_F(AboutWindowInGerman, ServesPeople) {
    EXPECT_EQ(ui_.Text("About", "Website"), "Unsere Website besuchen");
    EXPECT_EQ(ui_.Text("About", "About_Copyright"), "Copyright © Qarnco. Alle Rechte vorbehalten.");
    testing::CheckWindowForPeople({ui_, "About", "about-de"});
    // Esc takes the same path as OK, so the host reports the same result.
    ASSERT_TRUE(ui_.PressKey("About", "Esc"));
    EXPECT_TRUE(host_->WaitForLine("result 0"));
}

}  // namespace
}  // namespace tarvos::aboutpane::test
