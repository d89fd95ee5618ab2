// The console as its user meets it: its window built from the configuration, the accordion and
// the remembered group, entries that run, the start-up checks, the command-line mode and the
// single instance.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "console_fixture.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"

namespace tarvos::mgrconsole::test {
namespace {
using namespace std::chrono_literals;

// Group 1 holds five kinds of entry: a working one (11), one whose ID 99 does not match slot 12,
// one with a missing export (13), one with no name (14) and a program that is not installed (15).
// Group 2 holds one working entry.
constexpr char kTwoGroups[] =
    "I1Name=Console_Data_Protection\n"
    "SI11ID=11\nSI11Name=Console_About\nSI11Module=ConsoleProbe.dll\nSI11Proc=Probe_Entry\n"
    "SI12ID=99\nSI12Name=Console_WhatIsNew\nSI12Module=ConsoleProbe.dll\nSI12Proc=Probe_Entry\n"
    "SI13ID=13\nSI13Name=Console_OnlineSupport\nSI13Module=ConsoleProbe.dll\n"
    "SI13Proc=Probe_Missing\n"
    "SI14ID=14\nSI14Name=\nSI14Module=ConsoleProbe.dll\nSI14Proc=Probe_Entry\n"
    "SI15ID=15\nSI15Name=Console_Coffer_Open\nSI15Module=NotInstalled.exe -o\n"
    "I2Name=Advance_Setting\n"
    "SI21ID=21\nSI21Name=Console_MasterPassword\nSI21Module=ConsoleProbe.dll\n"
    "SI21Proc=Probe_Entry\n";

// Counts only lines that match exactly.
size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

TEST_F(ConsoleProgramTest, ShowsTheGroupsAndEntriesOfItsConfiguration) {
    WriteConfig(kTwoGroups);
    StartConsole();
    uiframe::AutomationClient& ui = *ui_;
    // The controls show the texts for the configured language keys, not the keys themselves.
    EXPECT_EQ(ui.Title(kWindow), "Tarvos");
    EXPECT_EQ(ui.Text(kWindow, "BtnItem1"), "Data protection");
    EXPECT_EQ(ui.Text(kWindow, "BtnItem2"), "Settings");
    EXPECT_EQ(ui.Text(kWindow, "chk1_1"), "About Tarvos");
    EXPECT_EQ(ui.Text(kWindow, "chk2_1"), "Change the master password");
    EXPECT_EQ(ui.Text(kWindow, "Console_LiveUpdate"), "Check for updates");
    // Slots past the configured groups and entries without a name stay hidden.
    for (const char* hidden : {"BtnItem3", "BtnItem5", "console_icon_BtnItem3", "chk1_4"}) {
        EXPECT_EQ(ui.IsVisible(kWindow, hidden), false) << hidden;
    }
    // A program the product does not have cannot be started.
    EXPECT_EQ(ui.IsEnabled(kWindow, "chk1_5"), false);
    EXPECT_EQ(ui.IsEnabled(kWindow, "chk1_1"), true);
    // The panel names the user and the account type.
    const platform::Account account = platform::CurrentAccount();
    // The expected name is chosen the same way as DisplayName: the full name, else the user name.
    EXPECT_EQ(ui.Text(kWindow, "User_ID"),
              platform::WideToUtf8(account.fullName.empty() ? account.name : account.fullName));
    EXPECT_EQ(ui.Text(kWindow, "User_Status_Admin"),
              account.administrator ? "Administrator"
                                    : (account.guest ? "Guest account" : "Standard account"));
    EXPECT_EQ(CloseConsole(), 0);
}

TEST_F(ConsoleProgramTest, OpensOneGroupAtATimeAndRemembersItAcrossRuns) {
    WriteConfig(kTwoGroups);
    StartConsole();
    // The first run opens group 1.
    EXPECT_EQ(ui_->IsVisible(kWindow, "BtnItem1_Client"), true);
    EXPECT_EQ(ui_->IsVisible(kWindow, "BtnItem2_Client"), false);
    struct Step {
        const char* button;
        bool first, second;
    };
    // Each step gives the button clicked and whether group 1's and group 2's clients are then
    // visible. Opening group 2 closes group 1, clicking group 2 again leaves both closed, and
    // group 1 then group 2 switch back.
    for (const Step& step : {Step{"BtnItem2", false, true}, Step{"BtnItem2", false, false},
                             Step{"BtnItem1", true, false}, Step{"BtnItem2", false, true}}) {
        ASSERT_TRUE(ui_->Click(kWindow, step.button)) << ui_->LastError();
        EXPECT_EQ(ui_->IsVisible(kWindow, "BtnItem1_Client"), step.first) << step.button;
        EXPECT_EQ(ui_->IsVisible(kWindow, "BtnItem2_Client"), step.second) << step.button;
    }
    EXPECT_EQ(CloseConsole(), 0);

    // The previous run ended with group 2 open, so the new run opens it.
    StartConsole();
    EXPECT_EQ(ui_->IsVisible(kWindow, "BtnItem2_Client"), true);
    EXPECT_EQ(ui_->IsVisible(kWindow, "BtnItem1_Client"), false);
    // All closed is remembered as group 1.
    ASSERT_TRUE(ui_->Click(kWindow, "BtnItem2"));
    EXPECT_EQ(CloseConsole(), 0);
    StartConsole();
    EXPECT_EQ(ui_->IsVisible(kWindow, "BtnItem1_Client"), true);
    EXPECT_EQ(CloseConsole(), 0);
}

TEST_F(ConsoleProgramTest, CallsALibraryEntryWithItsWindowAndOnlyWithTheRightId) {
    WriteConfig(kTwoGroups);
    StartConsole();
    ASSERT_TRUE(ui_->Click(kWindow, "chk1_1")) << ui_->LastError();
    // The entry numbered 99 in slot 12 does nothing.
    ASSERT_TRUE(ui_->Click(kWindow, "chk1_2")) << ui_->LastError();
    ASSERT_TRUE(ui_->Click(kWindow, "BtnItem2"));
    ASSERT_TRUE(ui_->Click(kWindow, "chk2_1")) << ui_->LastError();
    // A click is carried out after its answer: wait for the window to answer again.
    ASSERT_TRUE(ui_->Title(kWindow).has_value());
    EXPECT_EQ(CloseConsole(), 0);
    // Without a ticket service no ticket reaches the export.
    EXPECT_EQ(ProbeRecord(), (std::vector<std::string>{"Probe_Entry window=yes ticket=no",
                                                       "Probe_Entry window=yes ticket=no"}));
}

TEST_F(ConsoleProgramTest, AMissingExportSaysTheProductIsNotInstalledCorrectly) {
    WriteConfig(kTwoGroups);
    StartConsole();
    ASSERT_TRUE(ui_->Click(kWindow, "chk1_3")) << ui_->LastError();
    const auto box = ui_->WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << ui_->LastError();
    EXPECT_EQ(box->text, "Tarvos is not installed correctly. Please reinstall the product.");
    EXPECT_EQ(box->caption, "Tarvos");
    EXPECT_EQ(box->icon, "error");
    // Answers the box with button 1 so the console can go on.
    ASSERT_TRUE(ui_->AnswerMessageBox(1));
    // The console stays open.
    EXPECT_EQ(ui_->IsVisible(kWindow), true);
    EXPECT_EQ(CloseConsole(), 0);
}

TEST_F(ConsoleProgramTest, TheCommandLineCallsAnExportWithoutAWindow) {
    WriteConfig(kTwoGroups);
    // In command-line mode the console calls the export with window 0, so the probe notes
    // window=no.
    const testing::ProgramResult run = RunConsole({"ConsoleProbe.dll", "Probe_Entry"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ProbeRecord(), std::vector<std::string>{"Probe_Entry window=no ticket=no"});
}

TEST_F(ConsoleProgramTest, TheCommandLineReportsAMissingExportOrLibrary) {
    WriteConfig(kTwoGroups);
    // These cases are an existing library without the export, a library that does not exist and a
    // path leading out of the product folder. Each must show the same box and end with exit code
    // 1.
    for (const char* library : {"ConsoleProbe.dll", "NoSuchLibrary.dll", "../ConsoleProbe.dll"}) {
        // The console waits on its message box, so it runs on another thread while the client
        // connects and answers.
        std::future<testing::ProgramResult> run = std::async(std::launch::async, [&] {
            return RunConsole({library, "Probe_Missing"});
        });
        uiframe::AutomationClient client;
        ASSERT_TRUE(Connect(client)) << client.LastError();
        const auto box = client.WaitForMessageBox(15s);
        ASSERT_TRUE(box.has_value()) << library << ": " << client.LastError();
        EXPECT_EQ(box->text, "Tarvos is not installed correctly. Please reinstall the product.");
        EXPECT_EQ(box->icon, "error");
        ASSERT_TRUE(client.AnswerMessageBox(1));
        EXPECT_EQ(run.get().exitCode, 1) << library;
    }
    // No export ran in any of the three cases.
    EXPECT_TRUE(ProbeRecord().empty());
}

TEST_F(ConsoleProgramTest, AStartupCheckAnsweringZeroKeepsTheConsoleClosed) {
    // P2 names a library that does not exist. P1 and P3 call the probe's check.
    WriteConfig(std::string(kTwoGroups) +
                "P1Name=First\nP1Module=ConsoleProbe.dll\nP1Proc=Probe_Check\n"
                "P2Name=Absent\nP2Module=NoSuchLibrary.dll\nP2Proc=Probe_Check\n"
                "P3Name=Second\nP3Module=ConsoleProbe.dll\nP3Proc=Probe_Check\n");
    // Both checks run while they pass; the missing library is passed over.
    const testing::ProgramResult passed = RunConsole({"ConsoleProbe.dll", "Probe_Entry"});
    EXPECT_EQ(passed.exitCode, 0) << passed.err;
    // Two checks ran before the entry; the entry's own line also sits in the record.
    EXPECT_EQ(Count(ProbeRecord(), "Probe_Check"), 2u);
    // The record is cleared so the next run's lines stand alone.
    std::filesystem::remove(record_);

    // With CONSOLE_PROBE_CHECK=0 the first check refuses. P3 never runs, and the console still
    // ends with 0.
    const testing::ProgramResult refused = RunConsole({}, {"CONSOLE_PROBE_CHECK=0"});
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_EQ(ProbeRecord(), std::vector<std::string>{"Probe_Check"});
}

// No configuration file is written, so the test's Config folder is empty.
TEST_F(ConsoleProgramTest, AMissingConfigurationSaysTheProductIsNotInstalledCorrectly) {
    std::future<testing::ProgramResult> run =
        std::async(std::launch::async, [&] { return RunConsole({}); });
    uiframe::AutomationClient client;
    ASSERT_TRUE(Connect(client)) << client.LastError();
    const auto box = client.WaitForMessageBox(15s);
    ASSERT_TRUE(box.has_value()) << client.LastError();
    EXPECT_EQ(box->text, "Tarvos is not installed correctly. Please reinstall the product.");
    ASSERT_TRUE(client.AnswerMessageBox(1));
    EXPECT_EQ(run.get().exitCode, 1);
}

TEST_F(ConsoleProgramTest, ASecondConsoleBringsTheFirstForwardAndEnds) {
    WriteConfig(kTwoGroups);
    StartConsole();
    // The process serving the window is compared again after the second run.
    const int first = ui_->PeerProcess();
    // The second console runs to its end here and must exit with 0.
    const testing::ProgramResult second = RunConsole({});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // The first console still serves its window; no second one came up.
    EXPECT_EQ(ui_->IsVisible(kWindow), true);
    EXPECT_EQ(ui_->PeerProcess(), first);
    const auto windows = ui_->Windows();
    ASSERT_TRUE(windows.has_value());
    EXPECT_EQ(std::count(windows->begin(), windows->end(), kWindow), 1);
    // The first one was asked and came forward, as its log tells.
    const std::filesystem::path log =
        platform::ToHostPath(ProductUtility::GetPath(ProductUtility::kLogFolder)) /
        "MgrConsole.log";
    bool broughtForward = false;
    // The log is polled for up to 200 x 50 ms = 10 s, since the first console writes it on its own
    // schedule.
    for (int attempt = 0; attempt < 200 && !broughtForward; ++attempt) {
        broughtForward =
            std::filesystem::exists(log) &&
            testing::ReadFileBytes(log).find("brought to the front") != std::string::npos;
        if (!broughtForward) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(broughtForward) << log;
    EXPECT_EQ(CloseConsole(), 0);
}

// Help, live update and a program gone since the window opened reach the desktop's opener.
TEST_F(ConsoleProgramTest, HelpLiveUpdateAndTheTutorialOpenOnTheDesktop) {
    // Vanishing.exe exists when the window opens, so its entry is enabled. It is removed before
    // the click.
    WriteConfig(
        "I1Name=Console_Data_Protection\n"
        "SI11ID=11\nSI11Name=Console_Coffer_Open\nSI11Module=Vanishing.exe -o\n");
    testing::WriteFileBytes(product() / "help" / "Tarvos.html", "<html></html>");
    testing::WriteFileBytes(product() / "help" / "Tutorial.html", "<html></html>");
    testing::WriteShellScript(product() / "Vanishing.exe", "exit 0\n");
    const std::filesystem::path opened = root_.root() / "opened";
    // The opener script appends its arguments as one line per call, and the machine setting makes
    // it the desktop's opener.
    testing::WriteShellScript(root_.root() / "opener",
                              "echo \"$@\" >> '" + opened.string() + "'\n");
    root_.WriteMachineSetting("opener", (root_.root() / "opener").string());
    StartConsole();
    EXPECT_EQ(ui_->IsEnabled(kWindow, "chk1_1"), true);
    std::filesystem::remove(product() / "Vanishing.exe");
    for (const char* control : {"Help", "Console_LiveUpdate", "chk1_1"}) {
        ASSERT_TRUE(ui_->Click(kWindow, control)) << ui_->LastError();
    }
    EXPECT_EQ(CloseConsole(), 0);
    std::string lines;
    // The file is polled for up to 100 x 50 ms = 5 s until the three clicks have written three
    // lines.
    for (int attempt = 0; attempt < 100; ++attempt) {
        lines = testing::ReadFileBytes(opened);
        if (std::count(lines.begin(), lines.end(), '\n') >= 3) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(lines.find("Tarvos.html#Console"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Vinterra"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Tutorial.html"), std::string::npos) << lines;
}

}  // namespace
}  // namespace tarvos::mgrconsole::test
