// TrayAgent.exe as a session starts it: its item on the session bus, found through a
// StatusNotifierWatcher of the test's own, its menu read and worked over dbusmenu, its plug-ins
// told about choices and session changes, its frames checked for people.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "dbus_menu_types.h"
#include "platform/accounts.h"
#include "platform/window_messages.h"
#include "testing/child_program.h"
#include "testing/window_for_people.h"
#include "tray_agent.h"
#include "tray_fixture.h"
#include "uiframe/automation_client.h"

namespace tarvos::trayagent::test {
namespace {

// The well-known bus name a status notifier item registers with; the test takes it itself so the
// agent's item comes to TestWatcher.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

// The panel's side: takes the items that register and remembers them.
class TestWatcher : public QDBusVirtualObject {
public:
    // Stops on destruction so the bus name and the object path are freed even when a test fails
    // early.
    ~TestWatcher() override { Stop(); }

    bool Start() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object is registered before the name is taken, so a caller that sees the name
        // already finds the object at the path.
        started_ =
            bus.registerVirtualObject(kWatcherPath, this) && bus.registerService(kWatcherName);
        return started_;
    }
    void Stop() {
        if (!started_) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(kWatcherName);
        bus.unregisterObject(kWatcherPath);
        started_ = false;
    }

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/>"
            "</method></interface>");
    }

    // Answers RegisterStatusNotifierItem only and records the name it was given; any other message
    // returns false and is not answered here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem")) return false;
        registered.push_back(message.arguments().value(0).toString());
        // The reply is sent before returning, so the item's blocking registration call does not
        // wait.
        connection.send(message.createReply());
        return true;
    }

    std::vector<QString> registered;

private:
    bool started_ = false;
};

QDBusMessage CallItem(const QString& service, const char* path, const char* interface,
                      const char* member, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
    call.setArguments(arguments);
    // Blocks for at most 10 s; on timeout or error the result is an error message that callers
    // check by its type.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

QVariant ItemProperty(const QString& service, const char* name) {
    const QDBusMessage reply =
        CallItem(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                 {QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Properties.Get wraps the value in a variant, so it has to be unwrapped once more.
    return reply.arguments()[0].value<QDBusVariant>().variant();
}

struct MenuEntry {
    int id = 0;
    std::string label;
    bool enabled = false;
};

std::optional<std::vector<MenuEntry>> MenuEntries(const QString& service) {
    // GetLayout from the root (0) with depth -1 and no property filter; the reply holds a revision
    // and then the layout, so exactly two arguments are expected.
    const QDBusMessage reply = CallItem(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                        {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {};
    MenuLayoutNode root;
    reply.arguments()[1].value<QDBusArgument>() >> root;
    std::vector<MenuEntry> entries;
    // Only the root's direct children are read; entries nested deeper are not looked at.
    for (const MenuLayoutNode& child : root.children) {
        entries.push_back({child.id, child.properties.value("label").toString().toStdString(),
                           child.properties.value("enabled").toBool()});
    }
    return entries;
}

class ResidentTest : public TrayProductTest {
protected:
    void SetUp() override {
        TrayProductTest::SetUp();
        RegisterMenuTypes();
        // The socket lives in the test root, and the variable is set before any agent is started
        // by the test.
        socket_ = (root_.root() / "ui.sock").string();
        ::setenv("TARVOS_UI_AUTOMATION", socket_.c_str(), 1);
        // I2 has SubMenu=1 and is hidden, so the menu shows I1, I3 and I4 in that order as slots 0
        // to 2. I4's type 7 is not a starting type.
        WriteConfig(
            PluginLines(1) +
            "I1Type=301\nI1Name=Open\nI1Module=DriveProxy.exe\nI1TitleKey=Tray_Open_Coffer\n"
            "I1SubMenu=0\n"
            "I2Type=2\nI2Name=Hidden\nI2Module=MgrConsole.exe\nI2SubMenu=1\n"
            "I3Type=2\nI3Name=Console\nI3Module=MgrConsole.exe\nI3TitleKey=Tray_Console\n"
            "I3SubMenu=0\n"
            "I4Type=7\nI4Name=Status\nI4Module=Status\nI4SubMenu=0\n");
    }

    void TearDown() override {
        if (agent_) {
            // Quit goes to the agent's hidden dialog by class and caption, then the process gets
            // up to 10 s to end before it is dropped.
            platform::PostToTopLevelWindow(kHiddenDialogClass, kHiddenDialogCaption, kMsgQuit, 0,
                                           0);
            agent_->Finish(10s);
            agent_.reset();
        }
        watcher_.Stop();
        ::unsetenv("TARVOS_UI_AUTOMATION");
        TrayProductTest::TearDown();
    }

    void StartAgent() {
        agent_ = std::make_unique<testing::ChildProgram>(
            fs::path(TARVOS_PRODUCT_FOLDER) / "TrayAgent.exe", std::vector<std::string>{},
            root_.root());
    }

    // Waits for the agent's item to register with the watcher; its bus name.
    QString WaitForItem(size_t registrations = 1) {
        // A count greater than one lets a test wait for a repeated registration after the watcher
        // restarts; the name returned is the latest, or empty if none came.
        EXPECT_TRUE(PumpUntil([&] { return watcher_.registered.size() >= registrations; }))
            << "the item did not register";
        return watcher_.registered.empty() ? QString() : watcher_.registered.back();
    }

    // A set-up suite, the panel's watcher and the resident with its item registered; the item's
    // bus name.
    QString StartSetUpResident() {
        SetUpSuite();
        // The watcher is started before the agent so the first registration is caught.
        EXPECT_TRUE(watcher_.Start());
        StartAgent();
        return WaitForItem();
    }

    void ConnectUi() {
        if (!ui_.Connected()) {
            // ASSERT_TRUE in a void helper only leaves the helper, so the calling test goes on
            // after a failed connection.
            ASSERT_TRUE(ui_.Connect(socket_, 15s)) << ui_.LastError();
        }
    }

    std::string socket_;
    TestWatcher watcher_;
    std::unique_ptr<testing::ChildProgram> agent_;
    uiframe::AutomationClient ui_;
};

TEST_F(ResidentTest, TheItemRegistersAndItsMenuListsTheShownItems) {
    const QString item = StartSetUpResident();
    EXPECT_EQ(ItemProperty(item, "Title").toString(), QStringLiteral("Tarvos"));
    EXPECT_EQ(ItemProperty(item, "IconName").toString(), QStringLiteral("tarvos-tray"));
    const auto entries = MenuEntries(item);
    ASSERT_TRUE(entries);
    // Three entries, not four, because I2 is a sub-menu item.
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].label, "Open Coffer");
    EXPECT_EQ((*entries)[1].label, "Open Tarvos");
    EXPECT_EQ((*entries)[2].label, "Status");
    for (const MenuEntry& entry : *entries)
        EXPECT_TRUE(entry.enabled) << entry.label;
    // "init 1" shows the plug-ins were started with the suite marked as set up.
    EXPECT_TRUE(WaitForLogLine("init 1"));
}

TEST_F(ResidentTest, TheIconMessageSwitchesTheItemsThemedIcon) {
    const QString item = StartSetUpResident();
    const struct {
        int64_t icon;
        const char* name;
    } cases[] = {{kTrayIconCofferOpen, "tarvos-tray-open"},
                 {12345, "tarvos-tray-open"},  // no icon of ours: unchanged
                 {kTrayIconDefault, "tarvos-tray"}};
    // Order matters: 12345 follows the open icon, so "unchanged" means "tarvos-tray-open" there,
    // and the last case shows the default icon comes back.
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::PostToTopLevelWindow(kHiddenDialogClass, kHiddenDialogCaption,
                                                   kMsgSetIcon, 0, c.icon));
        // A later message is handled after this one: the quiet 40967 marks the point.
        ASSERT_TRUE(
            platform::PostToTopLevelWindow(kHiddenDialogClass, kHiddenDialogCaption, 40967, 0, 0));
        EXPECT_TRUE(
            PumpUntil([&] { return ItemProperty(item, "IconName").toString() == c.name; }, 5s))
            << c.icon;
    }
}

TEST_F(ResidentTest, AChosenEntryTellsThePluginsThenStartsItsProgram) {
    const QString item = StartSetUpResident();
    const struct {
        // dbusmenu ids 1 to 3 match the shown slots 0 to 2 from SetUp.
        int id;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"notify 40977 DriveProxy.exe 0", "started DriveProxy.exe -o"}},
        {2, {"notify 40977 MgrConsole.exe 0", "started MgrConsole.exe"}},
        {3, {"notify 40977 Status 0"}},
    };
    ASSERT_TRUE(WaitForLogLine("init 1"));
    for (const auto& c : cases) {
        // The log is cleared before each click, so the comparison sees only that click's calls;
        // waiting for the last line first keeps it from reading a half-written log.
        fs::remove(log_);
        CallItem(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                 {c.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        ASSERT_TRUE(WaitForLogLine(c.calls.back())) << c.id;
        EXPECT_EQ(LogLines(), c.calls) << c.id;
    }
}

TEST_F(ResidentTest, ASessionLockReachesThePlugins) {
    StartSetUpResident();
    const uint32_t session = platform::CurrentSessionId();
    // wParam 7 is the event and lParam the session; the plug-ins get both unchanged in a 40983
    // notification.
    ASSERT_GT(platform::PostSessionMessage(session, platform::kWmWtsSessionChange, 7, session), 0u);
    EXPECT_TRUE(WaitForLogLine("notify 40983 7 " + std::to_string(session)));
}

TEST_F(ResidentTest, TheItemRegistersWithAWatcherThatComesLateOrRestarts) {
    SetUpSuite();
    StartAgent();
    ASSERT_TRUE(WaitForLogLine("init 1"));
    // The watcher starts only after the plug-ins are running, so the item has to register late.
    ASSERT_TRUE(watcher_.Start());  // the panel starts after the resident
    const QString item = WaitForItem(1);
    watcher_.Stop();
    ASSERT_TRUE(watcher_.Start());
    // After a restart the item registers again under the same bus name.
    EXPECT_EQ(WaitForItem(2), item);
    ASSERT_TRUE(MenuEntries(item));
}

TEST_F(ResidentTest, BeforeSetUpTheIconStartsTheWizard) {
    // SetUpSuite is not called here, so the agent runs as before set-up.
    ASSERT_TRUE(watcher_.Start());
    StartAgent();
    const QString item = WaitForItem();
    // "init 0" is the plug-ins' start before set-up, matching the disabled entries below.
    ASSERT_TRUE(WaitForLogLine("init 0"));
    const auto entries = MenuEntries(item);
    ASSERT_TRUE(entries);
    for (const MenuEntry& entry : *entries)
        EXPECT_FALSE(entry.enabled) << entry.label;
    // Activate is the primary click on the item; before set-up it starts the wizard rather than a
    // menu.
    CallItem(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", {5, 5});
    EXPECT_TRUE(WaitForLogLine("started SetupWizard.exe"));
}

TEST_F(ResidentTest, ASecondResidentEndsAtOnceAndTheFirstStops) {
    StartSetUpResident();
    testing::ChildProgram second(fs::path(TARVOS_PRODUCT_FOLDER) / "TrayAgent.exe", {},
                                 root_.root());
    // The second resident ends with 0 on its own and never registers, so the count stays at one.
    EXPECT_EQ(second.Finish(10s), 0);
    EXPECT_EQ(watcher_.registered.size(), 1u);
    ASSERT_TRUE(
        platform::PostToTopLevelWindow(kHiddenDialogClass, kHiddenDialogCaption, kMsgQuit, 0, 0));
    EXPECT_EQ(agent_->Finish(10s), 0);
    agent_.reset();
    // The first resident stops its plug-ins last, with the set-up flag.
    EXPECT_EQ(LogLines().back(), "uninit 1");
}

TEST_F(ResidentTest, AStartUpFailureIsShownAndEndsTheResident) {
    SetUpSuite();
    const struct {
        const char* what;
        std::function<void()> breakIt;
        const char* text;
    } cases[] = {
        {"plug-in missing",
         [&] { WriteConfig("P1Name=Gone\nP1Module=C:\\nowhere\\Gone.dll\nP1InitProc=Init\n"); },
         "LoadLibrary Failed in TSRPlugin!"},
        {"no layout", [&] { fs::remove(product() / "Layout"); },
         "Program operation error. Please restart the computer and try again. If the problem "
         "persists, please close all running programs and reinstall the product."},
    };
    for (const auto& c : cases) {
        c.breakIt();
        StartAgent();
        // A fresh client for each case because each case starts a new agent process.
        uiframe::AutomationClient ui;
        ASSERT_TRUE(ui.Connect(socket_, 15s)) << ui.LastError();
        const auto box = ui.WaitForMessageBox(15s);
        ASSERT_TRUE(box) << c.what << ": " << ui.LastError();
        EXPECT_EQ(box->text, c.text) << c.what;
        EXPECT_EQ(box->caption, "Exception") << c.what;
        // Answering the box is what lets the agent end, with exit code 1.
        ASSERT_TRUE(ui.AnswerMessageBox(1));
        EXPECT_EQ(agent_->Finish(10s), 1) << c.what;
        agent_.reset();
    }
}

TEST_F(ResidentTest, TheTrayMenuServesPeople) {
    const QString item = StartSetUpResident();
    // Activate with a position opens the agent's own tray menu window.
    CallItem(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", {600, 900});
    ConnectUi();
    ASSERT_TRUE(ui_.WaitForWindow("Tray_Menu_TRV", 15s)) << ui_.LastError();
    EXPECT_EQ(ui_.Text("Tray_Menu_TRV", "WidgetMenu0"), "Open Coffer");
    EXPECT_EQ(ui_.IsVisible("Tray_Menu_TRV", "WidgetMenu2"), true);
    // Ten slots exist; with three items shown, slots 3 to 9 are hidden.
    for (int slot = 3; slot < 10; ++slot) {
        const std::string name = "WidgetMenu" + std::to_string(slot);
        EXPECT_EQ(ui_.IsVisible("Tray_Menu_TRV", name), false) << name;
    }
    testing::CheckWindowForPeople({ui_, "Tray_Menu_TRV", "tray-menu"});

    // Up and Down wrap around the shown slots; Enter carries out the highlighted one.
    const struct {
        const char* key;
        const char* highlighted;
    } moves[] = {{"Up", "WidgetMenu2"}, {"Down", "WidgetMenu0"}, {"Down", "WidgetMenu1"}};
    for (const auto& move : moves) {
        ASSERT_TRUE(ui_.PressKey("Tray_Menu_TRV", move.key)) << ui_.LastError();
        EXPECT_EQ(ui_.FocusedControl("Tray_Menu_TRV"), move.highlighted) << move.key;
    }
    fs::remove(log_);
    ASSERT_TRUE(ui_.PressKey("Tray_Menu_TRV", "Enter"));
    EXPECT_TRUE(WaitForLogLine("started MgrConsole.exe"));
    EXPECT_EQ(LogLines().front(), "notify 40977 MgrConsole.exe 0");
    // Carrying out an entry also closes the menu.
    EXPECT_TRUE(ui_.WaitForWindowGone("Tray_Menu_TRV", 15s));
}

TEST_F(ResidentTest, TheWidgetServesPeople) {
    StartSetUpResident();
    ASSERT_TRUE(platform::PostToTopLevelWindow(kHiddenDialogClass, kHiddenDialogCaption,
                                               kMsgOpenWidget, 0, 0));
    ConnectUi();
    ASSERT_TRUE(ui_.WaitForWindow("Widget", 15s)) << ui_.LastError();
    testing::CheckWindowForPeople({ui_, "Widget", "tray-widget"});
    fs::remove(log_);
    // Slot 0 from the widget sends 40980 rather than 40977 and still starts with " -o".
    ASSERT_TRUE(ui_.Click("Widget", "WidgetMenu0"));
    EXPECT_TRUE(WaitForLogLine("started DriveProxy.exe -o"));
    EXPECT_EQ(LogLines().front(), "notify 40980 DriveProxy.exe 0");
}

}  // namespace
}  // namespace tarvos::trayagent::test
