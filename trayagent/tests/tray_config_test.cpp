// Reading the tray's configuration file: the delay, the plug-in and item lists and where they
// end, the sub-menu flag.

#include "tray_config.h"

#include <gtest/gtest.h>

#include "platform/module.h"
#include "platform/text.h"
#include "tray_fixture.h"

namespace tarvos::trayagent::test {
namespace {

using TrayConfigTest = TrayProductTest;

// The fixture creates the Config folder but writes no file, so reading yields no configuration at
// all.
TEST_F(TrayConfigTest, AMissingFileIsNoConfiguration) {
    EXPECT_FALSE(ReadTrayConfig(u"C:\\Program Files\\Qarnco\\Tarvos\\Config\\QarnTSRConfig.xml"));
}

// An empty file still counts as a configuration. An absent Delay, an empty Delay and a non-numeric
// Delay all read as 0.
TEST_F(TrayConfigTest, DelayIsZeroUnlessItIsANumber) {
    const struct {
        const char* line;
        uint32_t delay;
    } cases[] = {{"", 0}, {"Delay=\n", 0}, {"Delay=2500\n", 2500}, {"Delay=soon\n", 0}};
    for (const auto& c : cases) {
        const auto config = ReadConfig(c.line);
        ASSERT_TRUE(config) << c.line;
        EXPECT_EQ(config->delayMs, c.delay) << c.line;
    }
}

// P3 has no Name, so the plug-in list stops at two and P4 is never read. I3 has an empty Type,
// which ends the items even though I3Name is present, so I4 is skipped.
TEST_F(TrayConfigTest, ListsEndAtTheFirstMissingNameOrType) {
    const auto config = ReadConfig(
        "P1Name=First\nP1Module=first.dll\nP1InitProc=Init\nP1NotifyProc=Notify\n"
        "P2Name=Second\nP2Module=second.dll\nP2InitProc=Start\nP2UninitProc=Stop\n"
        "P4Name=AfterTheGap\n"
        "I1Type=301\nI1Module=DriveProxy.exe\nI1TitleKey=Tray_Open_Coffer\nI1SubMenu=0\n"
        "I2Type=2\nI2Name=Console\nI2TitleProc=Title\nI2DoProc=AboutPane.dll\n"
        "I2SubMenuItemCountProc=Count\nI2SubMenuItemCheck=Check\n"
        "I3Type=\nI3Name=Ends\nI4Type=2\nI4Name=NeverRead\n");
    ASSERT_TRUE(config);
    ASSERT_EQ(config->plugins.size(), 2u);
    EXPECT_EQ(config->plugins[0].module, u"first.dll");
    EXPECT_EQ(config->plugins[0].initProc, "Init");
    // A missing UninitProc leaves an empty string; only a missing Name or Type ends a list.
    EXPECT_EQ(config->plugins[0].uninitProc, "");
    EXPECT_EQ(config->plugins[0].notifyProc, "Notify");
    EXPECT_EQ(config->plugins[1].uninitProc, "Stop");
    ASSERT_EQ(config->items.size(), 2u);
    EXPECT_EQ(config->items[0].type, 301);
    EXPECT_EQ(config->items[0].titleKey, u"Tray_Open_Coffer");
    EXPECT_EQ(config->items[1].titleProc, "Title");
    // The value is kept exactly as written, even though it looks like a module name.
    EXPECT_EQ(config->items[1].doProc, "AboutPane.dll");
    EXPECT_EQ(config->items[1].subMenuItemCountProc, "Count");
    EXPECT_EQ(config->items[1].subMenuItemCheck, "Check");
}

// Only the exact text "0" shows an item. "00" and " 0" hide it, so the value is neither parsed as
// a number nor trimmed.
TEST_F(TrayConfigTest, OnlyItemsWhoseSubMenuIsZeroAreShown) {
    const struct {
        const char* subMenu;  // null: no SubMenu line
        bool shown;
    } cases[] = {{"0", true},  {nullptr, false}, {"", false},
                 {"1", false}, {"00", false},    {" 0", false}};
    for (const auto& c : cases) {
        std::string text = "I1Type=2\nI1Name=Item\n";
        // A null case writes no SubMenu line at all, which separates an absent key from an empty
        // value.
        if (c.subMenu != nullptr) text += std::string("I1SubMenu=") + c.subMenu + "\n";
        const auto config = ReadConfig(text);
        ASSERT_TRUE(config);
        EXPECT_EQ(ShownItems(*config).size(), c.shown ? 1u : 0u)
            << (c.subMenu ? c.subMenu : "(none)");
    }
}

}  // namespace
}  // namespace tarvos::trayagent::test

namespace tarvos::trayagent::test {
namespace {

// The configuration the product ships: its items start the Coffer's and the console's programs,
// and every plug-in it names is staged beside the resident with the exports it names.
TEST(ProductTrayConfig, NamesTheProductsProgramsAndPlugins) {
    // This is a plain TEST without the fixture, so it reads the configuration file the product
    // ships, through the host's Z: path.
    const auto config = ReadTrayConfig(
        WindowsPathOfHost(fs::path(TARVOS_PRODUCT_FOLDER) / "Config" / "QarnTSRConfig.xml"));
    ASSERT_TRUE(config);
    std::vector<std::pair<int, std::string>> shown;
    // The pairs keep the order in which the items appear in the file.
    for (const MenuItem& item : ShownItems(*config))
        shown.emplace_back(item.type, platform::WideToUtf8(item.module));
    EXPECT_EQ(shown, (std::vector<std::pair<int, std::string>>{{301, "DriveProxy.exe"},
                                                               {302, "DriveProxy.exe"},
                                                               {2, "MgrConsole.exe"},
                                                               {3, "OpenHelp"},
                                                               {3, "About_Show"}}));
    ASSERT_FALSE(config->plugins.empty());
    // Each plug-in module must load from the product folder and export all three of its named
    // procedures.
    for (const PluginEntry& plugin : config->plugins) {
        const platform::Module module = platform::Module::Load(fs::path(TARVOS_PRODUCT_FOLDER) /
                                                               platform::WideToUtf8(plugin.module));
        ASSERT_TRUE(module) << platform::WideToUtf8(plugin.module);
        for (const std::string& name : {plugin.initProc, plugin.notifyProc, plugin.uninitProc})
            EXPECT_NE(module.Entry(name.c_str()), nullptr) << name;
    }
}

}  // namespace
}  // namespace tarvos::trayagent::test
