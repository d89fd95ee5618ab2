// The product's own layout, as staged into the product folder, found where front ends look for
// it and holding the authentication window they build on.

#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>

#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "recording_window.h"
#include "testing/temp_machine_root.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/test_driver.h"
#include "uiframe/xapp.h"

namespace uiframe::test {
namespace {

namespace fs = std::filesystem;

TEST(ProductLayoutTest, TheAuthenticationWindowOfTheInstalledLayout) {
    tarvos::testing::TempMachineRoot root;
    // The product folder is taken from ProductUtility, turned into a host path, and the staged
    // files are copied into it.
    fs::path product = tarvos::platform::ToHostPath(ProductUtility::GetPath(0));
    fs::create_directories(product / "Layout");
    fs::create_directories(product / "Language");
    fs::path staged = UIFRAME_PRODUCT_DIR;
    fs::copy_file(staged / "Layout/FrameLayout.XML", product / "Layout/FrameLayout.XML");
    fs::copy_file(staged / "Language/English.lng", product / "Language/English.lng");

    // The layout and language paths are asked from ProductUtility exactly as front ends ask for
    // them, not built by hand.
    std::u16string layout = ProductUtility::GetPath(5, u"FrameLayout.XML");
    std::u16string language = ProductUtility::GetPath(6, ProductUtility::GetUserDefaultLang());
    ASSERT_FALSE(layout.empty());
    ASSERT_FALSE(language.empty());
    ASSERT_NE(XApp::InitInstance(), nullptr);
    ASSERT_TRUE(CFrameMgr::LoadFile(layout, language)) << CFrameMgr::LastError();
    // These are the language keys front ends look up. Each must resolve to a string.
    for (const char16_t* key : {u"Auth_Type_Password_Input", u"Btn_Hint", u"PswdVerifyError",
                                u"OtherInstanceRunning", u"CRYPTMSG_SYSFILE"}) {
        EXPECT_NE(CAgent::GetLangStrByKey(key), nullptr);
    }

    RecordingWindow dialog, page;
    bool attached = false, allControls = false, hintHidden = false;
    dialog.onEvent = [&](const RecordedEvent& event) -> long {
        if (event.code == kEventCreate) {
            // On create, the page frame is attached into the dialog, the controls are checked for
            // presence, and Pswd_Hint must start hidden.
            attached = page.Attach(dialog, u"Tp_Auth_Keyboard");
            allControls = true;
            for (const char16_t* name : {u"EX_COMBO_MutiFactor", u"EX_PWDEDIT_Auth", u"go_button",
                                         u"bnt_Pswd_Hint", u"Pswd_Hint", u"btn_Cancel"}) {
                allControls = allControls && dialog.HasControl(name);
            }
            hintHidden = !dialog.IsControlVisible(u"Pswd_Hint");
        }
        return 0;
    };
    std::u16string title, hintCaption;
    WindowScript script;
    // Once the window shows, its title and the page's hint button caption are read. Ending with 11
    // makes DoModal return 11.
    script.Then("Authentication", [&](QWidget*) {
        title = dialog.GetTitle();
        hintCaption = page.GetText(u"bnt_Pswd_Hint");
        dialog.EndDialog(11);
    });
    EXPECT_EQ(dialog.DoModal(u"Authentication", nullptr, nullptr, nullptr, 0x00CA0000), 11);
    EXPECT_TRUE(attached);
    EXPECT_TRUE(allControls);
    EXPECT_TRUE(hintHidden);
    EXPECT_EQ(title, ProductUtility::GetName(0, false));
    EXPECT_EQ(hintCaption, u"Hint");
    // This test has no fixture, so it deletes the UI application itself.
    XApp::DeleteInstance();
}

}  // namespace
}  // namespace uiframe::test
