// The wizard in its own process, driven from its first page to the console with stand-in pages.

#include <gmock/gmock.h>

#include <thread>

#include "platform/window_messages.h"
#include "produtil/product_utility.h"
#include "wizard_fixture.h"

namespace tarvos::setupwizard::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The Windows IDYES and IDNO values that AnswerMessageBox takes.
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// The console is started without waiting: its line comes when it comes.
bool ConsoleRan(const fs::path& record) {
    // Polls 100 times at 50 ms, about five seconds in all.
    for (int i = 0; i < 100; ++i) {
        if (testing::ReadFileBytes(record).find("MgrConsole") != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST_F(WizardProgramTest, WalksFromWelcomeToConsole) {
    platform::TopLevelWindow tray =
        platform::RegisterTopLevelWindow(u"#32770", u"_TRV_HIDDER_DLG_");
    platform::TopLevelWindow trayAgent =
        platform::RegisterTopLevelWindow(u"#32770", u"_TrayAgent_Dialog_");
    StartWizard();
    EXPECT_EQ(ui_->Text(kWindow, "Initial_Welcome_Step1"), "1. Choose your master password");
    EXPECT_EQ(ui_->Text(kWindow, "Initial_Welcome_Step2"), "2. Set up your Coffer");
    EXPECT_EQ(ui_->IsVisible(kWindow, "Initial_Welcome_Step3"), false);
    EXPECT_EQ(ui_->IsVisible(kWindow, "btn_Back"), false);
    // The before check runs once, before the window is shown.
    EXPECT_EQ(TakeRecord(), std::vector<std::string>{"Probe_Before"});

    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    EXPECT_EQ(ui_->Text(kWindow, "Probe_Page_Name"), "PageA");
    EXPECT_EQ(ui_->IsVisible(kWindow, "btn_Back"), true);
    // Back returns to the welcome page and shows page A again on the way forward.
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Back"));
    EXPECT_EQ(ui_->IsVisible(kWindow, "btn_Back"), false);
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    // Page B is showing but nothing has been saved yet, so the product is not set up until the
    // last page is left.
    EXPECT_FALSE(IsSetUp());
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    EXPECT_EQ(ui_->Text(kWindow, "btn_Cancel"), "Finish");
    EXPECT_EQ(ui_->IsVisible(kWindow, "btn_Next"), false);
    EXPECT_EQ(ui_->Selection(kWindow, "launchVxCons"), 1);
    EXPECT_TRUE(IsSetUp());
    // Show 5 and Show 0 are the Windows SW_SHOW and SW_HIDE commands. The trace: Next shows A,
    // Back hides it, Next shows it again, Next checks A, hides it and shows B, and the last Next
    // checks B, saves A and then B, and hides B. Saves come only after the last check, in page
    // order.
    EXPECT_THAT(
        TakeRecord(),
        ElementsAre("PageA_Show 5", "PageA_Show 0", "PageA_Show 5", "PageA_Check", "PageA_Show 0",
                    "PageB_Show 5", "PageB_Check", "PageA_Save", "PageB_Save", "PageB_Show 0"));
    const auto setUp = tray.Receive(5000);
    ASSERT_TRUE(setUp.has_value());
    EXPECT_EQ(setUp->message, 0xA007u);
    const std::u16string cofferConfig =
        ProductUtility::GetPath(ProductUtility::kDriveSetupFolder, u"Coffer.Config");
    EXPECT_FALSE(cofferConfig.empty());

    ASSERT_TRUE(ui_->Click(kWindow, "btn_Cancel"));
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_TRUE(ConsoleRan(probe_ / "record"));
    EXPECT_THAT(TakeRecord(), Contains("Probe_Finish"));
    const auto finished = trayAgent.Receive(5000);
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->message, 0xA010u);
}

TEST_F(WizardProgramTest, RefusedCheckKeepsThePageAndSavesNothing) {
    StartWizard();
    SetCheckAnswer("PageB", 0);
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    ASSERT_TRUE(ui_->Title(kWindow).has_value());  // the clicks are carried out
    // Drops the lines from the walk to page B, so only what follows is compared.
    TakeRecord();
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    // A refused check keeps page B open: each Next only calls the check again, with no hide, no
    // save and no finish page.
    EXPECT_EQ(ui_->Text(kWindow, "btn_Cancel"), "Cancel");
    EXPECT_THAT(TakeRecord(), ElementsAre("PageB_Check", "PageB_Check"));
    EXPECT_FALSE(IsSetUp());

    SetCheckAnswer("PageB", 1);
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    EXPECT_EQ(ui_->Text(kWindow, "btn_Cancel"), "Finish");
    // Once the check agrees, the same save order follows as in a normal walk.
    EXPECT_THAT(TakeRecord(),
                ElementsAre("PageB_Check", "PageA_Save", "PageB_Save", "PageB_Show 0"));
    EXPECT_TRUE(IsSetUp());
}

TEST_F(WizardProgramTest, CancelAtEachPageLeavesTheNextRunToFinish) {
    struct Case {
        int nexts;        // pages passed before leaving
        const char* how;  // "Cancel" button, "Esc" key or the window's close button
    };
    // Leaves at the welcome page with Cancel, at page A with Esc and at page B with the close
    // button.
    for (const Case c : {Case{0, "Cancel"}, Case{1, "Esc"}, Case{2, "Close"}}) {
        SCOPED_TRACE(std::string(c.how) + " after " + std::to_string(c.nexts));
        StartWizard();
        for (int i = 0; i < c.nexts; ++i)
            ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
        // Each way of leaving asks twice: No must keep the window open, and Yes then ends the
        // wizard.
        for (const int answer : {kIdNo, kIdYes}) {
            if (std::string(c.how) == "Cancel") {
                ASSERT_TRUE(ui_->Click(kWindow, "btn_Cancel"));
            } else if (std::string(c.how) == "Esc") {
                ASSERT_TRUE(ui_->PressKey(kWindow, "Esc"));
            } else {
                ASSERT_TRUE(ui_->CloseWindow(kWindow));
            }
            const auto box = ui_->WaitForMessageBox(10s);
            ASSERT_TRUE(box.has_value()) << ui_->LastError();
            EXPECT_EQ(box->text, "Do you want to exit?");
            EXPECT_EQ(box->icon, "question");
            ASSERT_TRUE(ui_->AnswerMessageBox(answer));
            if (answer == kIdNo) {
                EXPECT_EQ(ui_->IsVisible(kWindow), true);
            }
        }
        // Leaving ends with exit code 0 but does not set the product up.
        EXPECT_EQ(WaitForEnd(), 0);
        EXPECT_FALSE(IsSetUp());
    }
    // Clears the record; the last run shows that the cancelled runs left nothing that stops a
    // later run from finishing.
    TakeRecord();
    StartWizard();
    NextToFinish(2);
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Cancel"));
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_TRUE(IsSetUp());
    EXPECT_THAT(TakeRecord(), Contains("Probe_Finish"));
}

TEST_F(WizardProgramTest, FinishingWithoutTheConsoleStillRunsTheFinishActions) {
    StartWizard();
    NextToFinish(2);
    // Clicking the check box clears it; Enter then ends the wizard as Finish does.
    ASSERT_TRUE(ui_->Click(kWindow, "launchVxCons"));
    EXPECT_EQ(ui_->Selection(kWindow, "launchVxCons"), 0);
    ASSERT_TRUE(ui_->PressKey(kWindow, "Enter"));
    EXPECT_EQ(WaitForEnd(), 0);
    // The console would be started without waiting, so a short pause gives a wrongly started one
    // time to show up in the record.
    std::this_thread::sleep_for(200ms);
    const std::vector<std::string> record = TakeRecord();
    EXPECT_THAT(record, Contains("Probe_Finish"));
    EXPECT_THAT(record, Not(Contains(::testing::StartsWith("MgrConsole"))));
}

TEST_F(WizardProgramTest, WithoutPagesWelcomeLeadsToFinish) {
    // Without pages the welcome page hides its step line, one Next reaches the finish page, and
    // setup still happens.
    WriteConfig("# no pages\n");
    StartWizard();
    EXPECT_EQ(ui_->IsVisible(kWindow, "Initial_Welcome_Step1"), false);
    NextToFinish(0);
    EXPECT_TRUE(IsSetUp());
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Cancel"));
    EXPECT_EQ(WaitForEnd(), 0);
}

TEST_F(WizardProgramTest, SessionChangeEndsAtOnceWithoutSaving) {
    StartWizard();
    ASSERT_TRUE(ui_->Click(kWindow, "btn_Next"));
    ASSERT_TRUE(ui_->SessionChange(kWindow, 7));
    EXPECT_EQ(WaitForEnd(), 0);
    EXPECT_FALSE(IsSetUp());
    EXPECT_THAT(TakeRecord(), Not(Contains("PageA_Save")));
}

TEST_F(WizardProgramTest, EndsWithoutWindowWhenSetUpAlready) {
    // With the product already set up, the wizard exits 0 without a window; the empty record shows
    // that not even the before check ran.
    ASSERT_TRUE(ProductUtility::DoSetup());
    const testing::ProgramResult result = RunWizard();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(TakeRecord(), IsEmpty());
}

TEST_F(WizardProgramTest, RefusingBeforeCheckStopsTheWizard) {
    SetCheckAnswer("Before", 0);
    testing::RunOptions options;
    options.environment = WizardEnvironment();
    options.timeout = 60s;
    // Started directly instead of through StartWizard, because StartWizard waits for a window that
    // never becomes visible here.
    auto run = std::async(std::launch::async,
                          [this, options] { return testing::RunProgram(wizard(), {}, options); });
    uiframe::AutomationClient client;
    ASSERT_TRUE(client.Connect(socket_, 15s)) << client.LastError();
    const auto box = client.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << client.LastError();
    EXPECT_EQ(box->icon, "warning");
    EXPECT_EQ(client.IsVisible(kWindow), false);
    // Answering the warning ends the wizard with exit code 1 and no setup.
    ASSERT_TRUE(client.AnswerMessageBox(1));
    EXPECT_EQ(run.get().exitCode, 1);
    EXPECT_FALSE(IsSetUp());
}

}  // namespace
}  // namespace tarvos::setupwizard::test
