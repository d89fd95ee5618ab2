// AuthGate's dialog as people meet it, on a desktop of its own (run-gui-test).

#include <gtest/gtest.h>

#include <cstdlib>

#include "server_fixture.h"
#include "testing/window_for_people.h"

namespace tarvos::authgate::test {
namespace {

class AuthGateWindowTest : public AuthGateServerTest {
protected:
    const char* QtPlatform() const override {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        return platform != nullptr ? platform : "xcb";
    }
};

TEST_F(AuthGateWindowTest, TheAuthenticationDialogServesPeople) {
    std::future<int32_t> call = Authenticate();
    WaitForDialog();
    testing::CheckWindowForPeople({ui_, kWindow, "authentication"});
    // Its go button shows no caption: the name says what it does.
    const auto controls = ui_.Controls(kWindow);
    ASSERT_TRUE(controls.has_value()) << ui_.LastError();
    for (const uiframe::ControlState& control : *controls) {
        if (control.id == "go_button") {
            EXPECT_EQ(control.name, "Continue");
        }
    }
    ASSERT_TRUE(ui_.PressKey(kWindow, "Esc"));
    EXPECT_EQ(call.get(), 1);
}

}  // namespace
}  // namespace tarvos::authgate::test
