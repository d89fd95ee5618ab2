// The engine's own password window, driven as a person would: the rule, the strength shown while
// typing, the confirmation, the hint, and a cancel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QWidget>
#include <array>

#include "bulkcipher/bulkcipher.h"
#include "ciphercore/ciphercore.h"
#include "cryptflow_fixture.h"
#include "hostenv/hostenv.h"
#include "uiframe/test_driver.h"
#include "uiframe/widget_driver.h"
#include "uiframe/win_constants.h"
#include "uiframe/xapp.h"

namespace tarvos::cryptflow::test {
namespace {

using tarvos::testing::WriteFileBytes;
using uiframe::WidgetDriver;

// Each test gets an application instance and an engine already initialised on a one-file encrypt
// list of plan.txt. The password window therefore opens on a real selection, and DoCryption can
// run afterwards on the same engine.
class PasswordWindowTest : public CryptFlowTest {
protected:
    void SetUp() override {
        CryptFlowTest::SetUp();
        // The window cannot be built without the application instance; ASSERT here ends the test
        // before any window is driven.
        ASSERT_NE(XApp::InitInstance(), nullptr);
        WriteFileBytes(Work() / "plan.txt", "the plan");
        ASSERT_EQ(Init(engine_, ListCommand(u'e', {Work() / "plan.txt"})), 0);
        ASSERT_TRUE(engine_.HasInitBatchCrypto());
    }
    void TearDown() override { XApp::DeleteInstance(); }

    // Uses EXPECT rather than ASSERT, so a missing control is reported by name and the step goes
    // on with a null pointer.
    static QWidget* Control(QWidget* window, const char* name) {
        QWidget* control = WidgetDriver::FindControl(window, name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    static QString TextOf(QWidget* window, const char* name) {
        return WidgetDriver::Text(Control(window, name)).value_or(QString());
    }
    static void Fill(QWidget* window, const char* name, const QString& text) {
        // SetText is expected to answer an empty string; any other text fails the check and is
        // shown.
        EXPECT_EQ(WidgetDriver::SetText(Control(window, name), text), QString());
    }

    CCryptionImpl engine_;
};

TEST_F(PasswordWindowTest, APasswordThatKeepsTheRuleAndIsConfirmedIsTaken) {
    std::vector<QString> told;
    // Every message box is recorded and closed with OK, so the window comes back for the next
    // scripted step.
    uiframe::MessageBoxAnswerer answerer([&](const uiframe::MessageBoxInfo& box) {
        told.push_back(box.text);
        return IDOK;
    });
    QString weak, strong, shown;
    // Each Then step runs, in order, the next time a window named Enc_Password is shown; three
    // steps mean the window must appear three times.
    uiframe::WindowScript script;
    script.Then("Enc_Password", [&](QWidget* window) {
        // Three characters break the password rule, which gives the first message.
        Fill(window, "EX_PWDEDIT_New", "abc");
        Fill(window, "EX_PWDEDIT_Confirm", "abc");
        WidgetDriver::Click(Control(window, "btn_Ok"));
    });
    script.Then("Enc_Password", [&](QWidget* window) {
        Fill(window, "EX_PWDEDIT_New", "aaaa");
        // Strength is read from the label after typing; "aaaa" must read Weak.
        weak = TextOf(window, "Pswd_Strength");
        Fill(window, "EX_PWDEDIT_New", "Q7#v x!Lp@9z");
        strong = TextOf(window, "Pswd_Strength");
        // A password field shows dots, never the password.
        shown = TextOf(window, "EX_PWDEDIT_New");
        // The confirmation differs in its last character, which gives the mismatch message.
        Fill(window, "EX_PWDEDIT_Confirm", "Q7#v x!Lp@9y");
        WidgetDriver::Click(Control(window, "btn_Ok"));
    });
    script.Then("Enc_Password", [&](QWidget* window) {
        // The new password is not typed again, so this step relies on its field still holding the
        // value from the step before.
        Fill(window, "EX_PWDEDIT_Confirm", "Q7#v x!Lp@9z");
        Fill(window, "EX_EDIT_Hint", "the usual, rearranged");
        WidgetDriver::Click(Control(window, "btn_Ok"));
    });
    EXPECT_EQ(engine_.EncryptPswdWndDoModal(), 0);
    EXPECT_TRUE(script.finished()) << script.missing().toStdString();
    EXPECT_THAT(told, ::testing::ElementsAre("The password does not meet the password rules.",
                                             "The passwords do not match."));
    EXPECT_EQ(weak, "Weak");
    // The expected label follows the engine's estimate: 72 bits or more reads Strong, and fewer
    // reads Weak.
    EXPECT_EQ(EstimatePasswordBitsW(u"Q7#v x!Lp@9z") >= 72 ? "Strong" : "Weak", strong);
    EXPECT_NE(shown, "Q7#v x!Lp@9z");

    // DoCryption uses the password and hint the window accepted; the .trv file is then checked to
    // open with that password and to carry the hint.
    EXPECT_EQ(engine_.DoCryption(), 0);
    const std::u16string file = Win(Work() / "plan.txt.trv");
    EXPECT_EQ(BC_IsPswdCorrect(file.c_str(), u"Q7#v x!Lp@9z"), BC_OK);
    std::array<char16_t, 520> hint{};
    ASSERT_EQ(ZUZA_GetHintFromFile(file.c_str(), hint.data()), 0u);
    EXPECT_EQ(std::u16string(hint.data()), u"the usual, rearranged");
}

TEST_F(PasswordWindowTest, CancelOrEscapeLeavesTheFilesAlone) {
    // Both exits are tried on the same engine, one after the other, and each must make the modal
    // call return 1.
    for (const bool escape : {false, true}) {
        uiframe::WindowScript script;
        script.Then("Enc_Password", [&](QWidget* window) {
            Fill(window, "EX_PWDEDIT_New", "good pass 1");
            if (escape) {
                WidgetDriver::PressKey(window, "Esc");
            } else {
                WidgetDriver::Click(Control(window, "btn_Cancel"));
            }
        });
        EXPECT_EQ(engine_.EncryptPswdWndDoModal(), 1);
        EXPECT_TRUE(script.finished());
    }
    // After the cancels the operation is failed, so DoCryption must return 2 and plan.txt must
    // keep its bytes.
    engine_.DoFailOperation();
    EXPECT_EQ(engine_.DoCryption(), 2);
    EXPECT_EQ(tarvos::testing::ReadFileBytes(Work() / "plan.txt"), "the plan");
}

}  // namespace
}  // namespace tarvos::cryptflow::test
