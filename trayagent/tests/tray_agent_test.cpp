// The plug-ins and what the resident does with its messages, a chosen item and a click, driven
// in the test's own process.

#include "tray_agent.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/text.h"
#include "plugin_host.h"
#include "testing/program_run.h"
#include "tray_config.h"
#include "tray_fixture.h"

namespace tarvos::trayagent::test {
namespace {

class PluginHostTest : public TrayProductTest {
protected:
    // A failed read records a test failure and yields no plug-ins, so the test goes on with an
    // empty list.
    std::vector<PluginEntry> Plugins(const std::string& lines) {
        auto config = ReadConfig(lines);
        EXPECT_TRUE(config);
        return config ? config->plugins : std::vector<PluginEntry>{};
    }
};

TEST_F(PluginHostTest, StartsNotifiesAndStopsInFileOrder) {
    PluginHost host;
    // Entries 1 and 2 both load the recording plug-in, so each call appears twice; the `true`
    // given to Start reaches each init as 1.
    ASSERT_TRUE(host.Start(Plugins(PluginLines(1) + PluginLines(2)), true));
    host.Notify(kNotifySessionChange, 7, 3);
    // The flag given to Stop reaches each uninit, here as 0.
    host.Stop(false);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"init 1", "init 1", "notify 40983 7 3",
                                                    "notify 40983 7 3", "uninit 0", "uninit 0"}));
}

TEST_F(PluginHostTest, ARefusingPluginStopsTheStartAndIsNotStopped) {
    PluginHost host;
    EXPECT_FALSE(host.Start(
        Plugins(PluginLines(1) + PluginLines(2, "Plugin_InitRefuse") + PluginLines(3)), false));
    host.Stop(false);
    // Only the plug-in whose init succeeded is stopped: one "uninit 0", none for the refusing one.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"init 0", "refuse 0", "uninit 0"}));
}

TEST_F(PluginHostTest, ALibraryThatDoesNotLoadOrHasNoInitProcFailsWithItsText) {
    const struct {
        std::string lines;
        const char* text;
    } cases[] = {
        {"P1Name=Gone\nP1Module=C:\\nowhere\\Gone.dll\nP1InitProc=Plugin_Init\n",
         "LoadLibrary Failed in TSRPlugin!"},
        {"P1Name=Bare\nP1Module=NoSuchPlugin.dll\nP1InitProc=Plugin_Init\n",
         "LoadLibrary Failed in TSRPlugin!"},
        {PluginLines(1, "NoSuchExport"), "GetProcAddress Fail in TSRPlugin.Run"},
        {PluginLines(1, ""), "GetProcAddress Fail in TSRPlugin.Run"},
    };
    for (const auto& c : cases) {
        PluginHost host;
        try {
            // Start is expected to throw, so reaching the next line is a failure.
            host.Start(Plugins(c.lines), true);
            ADD_FAILURE() << "no failure for " << c.lines;
        } catch (const TrayFailure& failure) {
            EXPECT_STREQ(failure.what(), c.text) << c.lines;
        }
    }
}

class TrayAgentTest : public TrayProductTest {
protected:
    // An agent over the configuration, its recording plug-in started.
    void Make(const std::string& items) {
        // Items are appended after plug-in entry 1, the recording plug-in.
        auto config = ReadConfig(PluginLines(1) + items);
        ASSERT_TRUE(config);
        // The plug-ins are started before the agent is built, and the agent keeps using plugins_
        // and notifier_, which outlive it as fields of the fixture.
        ASSERT_TRUE(plugins_.Start(config->plugins, true));
        agent_.emplace(std::move(*config), plugins_, notifier_, nullptr);
        // Records the exit code the agent asks for, so a test can see both whether and with what
        // code it finished.
        QObject::connect(&*agent_, &TrayAgent::finished, [this](int code) { finished_ = code; });
    }

    PluginHost plugins_;
    // The item's title and default icon name.
    StatusNotifier notifier_{QStringLiteral("Tarvos"), QStringLiteral("tarvos-tray")};
    std::optional<TrayAgent> agent_;
    std::optional<int> finished_;
};

TEST_F(TrayAgentTest, ChoosingAnItemNotifiesThePluginsThenStartsItsProgram) {
    Make(
        "I1Type=301\nI1Module=DriveProxy.exe\nI1SubMenu=0\n"
        "I2Type=302\nI2Module=DriveProxy.exe\nI2SubMenu=0\n"
        "I3Type=2\nI3Module=MgrConsole.exe\nI3SubMenu=0\n"
        "I4Type=1\nI4Module=MgrConsole.exe\nI4SubMenu=0\n"
        "I5Type=7\nI5Module=MgrConsole.exe\nI5SubMenu=0\n"
        "I6Type=2\nI6Module=Missing.exe\nI6SubMenu=0\n");
    // Slots count the shown items from 0; `widget` picks the 40980 code over 40977.
    const struct {
        uint64_t slot;
        bool widget;
        std::vector<std::string> calls;
    } cases[] = {
        {0, false, {"notify 40977 DriveProxy.exe 0", "started DriveProxy.exe -o"}},
        {1, true, {"notify 40980 DriveProxy.exe 0", "started DriveProxy.exe -f"}},
        {2, false, {"notify 40977 MgrConsole.exe 0", "started MgrConsole.exe"}},
        {3, false, {}},                                 // type 1: nothing at all
        {4, false, {"notify 40977 MgrConsole.exe 0"}},  // other types only tell the plug-ins
        {5, false, {"notify 40977 Missing.exe 0"}},     // a missing program is not started
        {6, false, {}},                                 // no item in that slot
        {10, false, {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log_);
        agent_->CarryOut(c.slot, c.widget);
        // Only a case ending in a started program has something to wait for; the others pump for
        // 300 ms so a stray call would still reach the log.
        if (!c.calls.empty() && c.calls.back().starts_with("started"))
            ASSERT_TRUE(WaitForLogLine(c.calls.back())) << c.slot;
        else
            PumpUntil([] { return false; }, 300ms);
        EXPECT_EQ(LogLines(), c.calls) << "slot " << c.slot;
    }
}

TEST_F(TrayAgentTest, SubMenuItemsTakeNoSlotAndTheTenthSlotIsTheLast) {
    std::string items;
    for (int n = 1; n <= 13; ++n) {
        const std::string i = "I" + std::to_string(n);
        // Item 2 alone is a sub-menu item, so 12 of the 13 items are shown.
        items += i + "Type=7\n" + i + "Module=item" + std::to_string(n) + "\n" + i +
                 "SubMenu=" + (n == 2 ? "1" : "0") + "\n";
    }
    Make(items);
    ASSERT_EQ(agent_->shownItems().size(), 12u);
    // Slot 1 is item3 because item2 takes no slot; slot 9 is item11, and slot 10 does nothing even
    // with 12 items shown.
    agent_->CarryOut(1, false);
    agent_->CarryOut(9, false);
    agent_->CarryOut(10, false);
    // "init 1" stays because the log is not cleared after Make.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"init 1", "notify 40977 item3 0",
                                                    "notify 40977 item11 0"}));
}

TEST_F(TrayAgentTest, MessagesOfTheHiddenDialog) {
    Make("");
    agent_->HandleMessage({platform::kWmWtsSessionChange, 7, 4});
    // 40967 is taken without any plug-in call and does not end the agent.
    agent_->HandleMessage({40967, 0, 0});
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"init 1", "notify 40983 7 4"}));
    EXPECT_FALSE(finished_);
    const struct {
        platform::WindowMessage message;
        std::optional<int> exitCode;
    } cases[] = {{{kMsgQuit, 0, 0}, 0},
                 {{kWmCommand, 1, 0}, 1},
                 {{kWmCommand, 2, 0}, 2},
                 {{kWmCommand, 3, 0}, std::nullopt}};
    for (const auto& c : cases) {
        // Reset so each case sees only its own message's effect.
        finished_.reset();
        agent_->HandleMessage(c.message);
        EXPECT_EQ(finished_, c.exitCode) << c.message.message << " " << c.message.wParam;
    }
}

TEST_F(TrayAgentTest, AClickBeforeSetUpStartsTheWizard) {
    Make("I1Type=301\nI1Module=DriveProxy.exe\nI1SubMenu=0\n");
    // Before SetUpSuite a click starts the wizard.
    agent_->OnIconClicked(10, 10);
    EXPECT_TRUE(WaitForLogLine("started SetupWizard.exe"));
    SetUpSuite();
    std::filesystem::remove(log_);
    agent_->OnIconClicked(10, 10);
    // After set-up the same click starts nothing, checked by pumping for 300 ms.
    PumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace tarvos::trayagent::test

namespace tarvos::trayagent::test {
namespace {

// Our own plug-in, over the stand-in DriveMgr.dll beside the tests, with the test as the resident.
class CofferStatePluginTest : public TrayProductTest {
protected:
    void SetUp() override {
        TrayProductTest::SetUp();
        // The test owns a window with the hidden dialog's class and caption, so the plug-in's icon
        // messages come to the test.
        dialog_ = platform::RegisterTopLevelWindow(kHiddenDialogClass, kHiddenDialogCaption);
        config_ =
            ReadConfig("P1Name=CofferState\nP1Module=" +
                       platform::WideToUtf8(WindowsPathOfHost(fs::path(TARVOS_PRODUCT_FOLDER) /
                                                              "TrayCofferState.dll")) +
                       "\nP1InitProc=TSR_CofferStateInit\nP1UninitProc=TSR_CofferStateUninit\n"
                       "P1NotifyProc=TSR_CofferStateNotify\n");
        ASSERT_TRUE(config_);
    }
    void TearDown() override {
        ::unsetenv("TARVOS_TEST_COFFER_STATUS");
        TrayProductTest::TearDown();
    }

    // The icon the plug-in asked for next; nullopt when it asked for none.
    std::optional<int64_t> NextIcon(std::chrono::milliseconds timeout = 10s) {
        std::optional<platform::WindowMessage> message;
        // Pumps until a message arrives or the timeout passes.
        PumpUntil([&] { return (message = dialog_.Receive(0)).has_value(); }, timeout);
        if (!message) return std::nullopt;
        // Any message other than kMsgSetIcon is recorded as a failure, but its lParam is still
        // returned.
        EXPECT_EQ(message->message, uint32_t(kMsgSetIcon));
        return message->lParam;
    }

    platform::TopLevelWindow dialog_;
    std::optional<TrayConfig> config_;
};

TEST_F(CofferStatePluginTest, TheIconFollowsTheCoffersStateWhenItChanges) {
    ::setenv("TARVOS_TEST_COFFER_STATUS", "2", 1);
    PluginHost host;
    ASSERT_TRUE(host.Start(config_->plugins, true));
    // Status 2 at start asks for the open icon.
    EXPECT_EQ(NextIcon(), kTrayIconCofferOpen);

    ::setenv("TARVOS_TEST_COFFER_STATUS", "1", 1);
    host.Notify(kNotifyMenuChoice, 0, 0);
    // The state is checked again on a menu choice; status 1 asks for the default icon.
    EXPECT_EQ(NextIcon(), kTrayIconDefault);
    host.Notify(kNotifySessionChange, 7, 1);
    EXPECT_EQ(NextIcon(300ms), std::nullopt) << "an unchanged state sends nothing";

    ::setenv("TARVOS_TEST_COFFER_STATUS", "65535", 1);
    host.Notify(kNotifySessionChange, 8, 1);
    // 65535 is taken as closed, which is the state already shown, so nothing is sent.
    EXPECT_EQ(NextIcon(300ms), std::nullopt) << "a failure counts as closed";
    host.Stop(true);
}

}  // namespace
}  // namespace tarvos::trayagent::test

namespace tarvos::trayagent::test {
namespace {

// "/run" (any case) restarts the resident from the product folder's copy after a pause and ends.
TEST_F(TrayProductTest, RunStartsTheProductsCopyAndEnds) {
    const fs::path program = fs::path(TARVOS_PRODUCT_FOLDER) / "TrayAgent.exe";
    const auto environment = testing::MachineRootEnvironment(root_.root());
    const auto withLog =
        testing::WithVariables(environment, {"TARVOS_TRAY_PLUGIN_LOG=" + log_.string()});

    // Without a copy in the product folder "/run" still ends with 0 and starts nothing.
    auto result = testing::RunProgram(program, {"/run"}, {.environment = withLog});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(LogLines().empty()) << "no copy in the product folder: nothing started";

    // A script stands where the product's copy is looked for and logs how many arguments it got.
    testing::WriteShellScript(product() / "TrayAgent.exe",
                              "printf 'started copy %s\\n' \"$#\" >> '" + log_.string() + "'\n");
    result = testing::RunProgram(program, {"/RUN"}, {.environment = withLog});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // "0" shows the copy is started with no arguments, and "/RUN" shows the switch is matched in
    // any case.
    EXPECT_TRUE(WaitForLogLine("started copy 0"));
}

}  // namespace
}  // namespace tarvos::trayagent::test

namespace tarvos::trayagent::test {
namespace {

// Our About box plug-in calls the AboutPane.dll entry a chosen item names, and nothing else.
TEST_F(TrayProductTest, TheAboutPanePluginCallsTheChosenEntry) {
    const auto config =
        ReadConfig("P1Name=AboutPane\nP1Module=" +
                   platform::WideToUtf8(
                       WindowsPathOfHost(fs::path(TARVOS_PRODUCT_FOLDER) / "TrayAboutPane.dll")) +
                   "\nP1InitProc=TSR_AboutPaneInit\nP1NotifyProc=TSR_AboutPaneNotify\n");
    ASSERT_TRUE(config);
    PluginHost host;
    ASSERT_TRUE(host.Start(config->plugins, true));
    const struct {
        uint32_t code;
        std::u16string module;
    } choices[] = {{kNotifyMenuChoice, u"About_Show"},
                   {kNotifyWidgetChoice, u"OpenHelp"},
                   {kNotifyMenuChoice, u"DriveProxy.exe"},
                   {kNotifyMenuChoice, u"about_show"},
                   {kNotifySessionChange, u"About_Show"}};
    for (const auto& choice : choices)
        host.Notify(choice.code, reinterpret_cast<uintptr_t>(choice.module.c_str()), 0);
    // A null module text with the menu code calls nothing either.
    host.Notify(kNotifyMenuChoice, 0, 0);
    host.Stop(true);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"called About_Show", "called OpenHelp"}));
}

}  // namespace
}  // namespace tarvos::trayagent::test
