// The wizard's pages as people meet them, on a desktop of their own (run-gui-test), with the
// stand-in pages between the welcome and the finish page.

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/window_for_people.h"
#include "wizard_fixture.h"

namespace tarvos::setupwizard::test {
namespace {

class WizardWindowTest : public WizardProgramTest {
protected:
    std::string QtPlatform() const override {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        return platform != nullptr ? platform : "xcb";
    }
};

TEST_F(WizardWindowTest, EveryPageServesPeople) {
    StartWizard();
    testing::CheckWindowForPeople({*ui_, kWindow, "setup-wizard-welcome"});
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next")) << ui_->LastError();
    testing::CheckWindowForPeople({*ui_, kWindow, ""});
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next")) << ui_->LastError();
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next")) << ui_->LastError();
    ASSERT_EQ(ui_->Text(kWindow, "btn_Cancel"), "Finish");
    testing::CheckWindowForPeople({*ui_, kWindow, "setup-wizard-finish"});
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Cancel")) << ui_->LastError();
    EXPECT_EQ(WaitForEnd(), 0);
}

}  // namespace
}  // namespace tarvos::setupwizard::test
