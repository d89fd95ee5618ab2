// MasterPwUi's windows as people meet them, on a desktop of their own (run-gui-test).

#include <gtest/gtest.h>

#include "testing/window_for_people.h"
#include "window_fixture.h"

namespace tarvos::masterpwui::test {
namespace {

// Shows each master password window on a desktop of its own, types into its new-password edit and
// waits for the strength label. It then hands the window to CheckWindowForPeople with a named
// reference, and closes it with Esc, expecting result 0. A second fixture switches the user
// language to German and repeats both windows, also checking translated labels.
class MasterPwWindowsForPeople : public MasterPwWindowTest {};

TEST_F(MasterPwWindowsForPeople, TheChangeDialogServesPeople) {
    Start("TRV_ShowChangeMasterPswd", kChangeWindow);
    // The strength shows beside the new password while it is typed.
    ASSERT_TRUE(ui_.TypeText(kChangeWindow, "EX_PWDEDIT_NewDefaultPswd", "Q7#v x!Lp@9z"));
    EXPECT_TRUE(
        Becomes([&] { return ui_.Text(kChangeWindow, "Pswd_Strength"); }, std::string("Strong")));
    testing::CheckWindowForPeople({ui_, kChangeWindow, "master-password-change"});
    ASSERT_TRUE(ui_.PressKey(kChangeWindow, "Esc"));
    EXPECT_EQ(Result(), "0");
}

TEST_F(MasterPwWindowsForPeople, TheInitialPasswordWindowServesPeople) {
    Start("TRV_ShowInitPswd", kInitialWindow);
    // Four characters, the shortest allowed; the label reads Weak.
    ASSERT_TRUE(ui_.TypeText(kInitialWindow, "EX_PWDEDIT_Win", "abcd"));
    EXPECT_TRUE(
        Becomes([&] { return ui_.Text(kInitialWindow, "Pswd_Strength"); }, std::string("Weak")));
    testing::CheckWindowForPeople({ui_, kInitialWindow, "master-password-initial"});
    ASSERT_TRUE(ui_.PressKey(kInitialWindow, "Esc"));
    EXPECT_EQ(Result(), "0");
}

// Under a German user language the windows speak German.
class MasterPwWindowsInGerman : public MasterPwWindowTest {
protected:
    void SetUp() override {
        MasterPwWindowTest::SetUp();
        // Set after the base setup has installed the product, so the windows started afterwards
        // load German texts.
        testing::SetUserLanguage(u"German");
    }
};

TEST_F(MasterPwWindowsInGerman, TheChangeDialogServesPeople) {
    Start("TRV_ShowChangeMasterPswd", kChangeWindow);
    EXPECT_EQ(ui_.Text(kChangeWindow, "btn_Cancel"), "Abbrechen");
    EXPECT_EQ(ui_.Text(kChangeWindow, "Lbl_CurrentPswd"), "Aktuelles Passwort:");
    ASSERT_TRUE(ui_.TypeText(kChangeWindow, "EX_PWDEDIT_NewDefaultPswd", "abcd"));
    // The verdict is translated too: "Schwach" is shown where the English run shows "Weak".
    EXPECT_TRUE(
        Becomes([&] { return ui_.Text(kChangeWindow, "Pswd_Strength"); }, std::string("Schwach")));
    testing::CheckWindowForPeople({ui_, kChangeWindow, "master-password-change-de"});
    ASSERT_TRUE(ui_.PressKey(kChangeWindow, "Esc"));
    EXPECT_EQ(Result(), "0");
}

TEST_F(MasterPwWindowsInGerman, TheInitialPasswordWindowServesPeople) {
    Start("TRV_ShowInitPswd", kInitialWindow);
    EXPECT_EQ(ui_.Text(kInitialWindow, "Lbl_Hint"), "Passworthinweis:");
    testing::CheckWindowForPeople({ui_, kInitialWindow, "master-password-initial-de"});
    ASSERT_TRUE(ui_.PressKey(kInitialWindow, "Esc"));
    EXPECT_EQ(Result(), "0");
}

}  // namespace
}  // namespace tarvos::masterpwui::test
