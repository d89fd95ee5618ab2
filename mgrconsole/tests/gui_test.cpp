// The console window as people meet it, on a desktop of its own (run-gui-test), with the
// product's own configuration.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "console_fixture.h"
#include "testing/window_for_people.h"

namespace tarvos::mgrconsole::test {
namespace {

class ConsoleWindowTest : public ConsoleProgramTest {
protected:
    std::string QtPlatform() const override {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        return platform != nullptr ? platform : "xcb";
    }
};

TEST_F(ConsoleWindowTest, TheConsoleServesPeople) {
    // Without its start-up check: that asks for the master password in AuthGate's window, which
    // MasterPwUi's own tests drive; this test is about the console's window.
    std::string config = testing::ReadFileBytes(PRODUCT_CONSOLE_CONFIG);
    config = std::regex_replace(config, std::regex("\\nP[0-9]+(Name|Module|Proc)=[^\\n]*"), "");
    ASSERT_EQ(config.find("TRV4ConsolePluginAuth"), std::string::npos);
    WriteConfig(config);
    StartConsole();
    testing::CheckWindowForPeople({*ui_, kWindow, "console"});
    // Another group open: its entries are reached as well.
    ASSERT_TRUE(ui_->Click(kWindow, "BtnItem3")) << ui_->LastError();
    testing::CheckWindowForPeople({*ui_, kWindow, ""});
    EXPECT_EQ(CloseConsole(), 0);
}

}  // namespace
}  // namespace tarvos::mgrconsole::test
