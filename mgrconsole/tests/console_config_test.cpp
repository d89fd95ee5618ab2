// Reading the console's configuration and the texts it splits.

#include "console_config.h"

#include <gtest/gtest.h>

#include "platform/win_path.h"
#include "testing/temp_machine_root.h"

namespace tarvos::mgrconsole {
namespace {

// Each test writes its text to config.xml in the temporary machine root and reads it back through
// the Windows form of the path.
class ConsoleConfigTest : public ::testing::Test {
protected:
    std::optional<ConsoleConfig> Read(const std::string& text) {
        testing::WriteFileBytes(root_.work() / "config.xml", text);
        return ReadConsoleConfig(root_.workWin() + u"\\config.xml");
    }
    testing::TempMachineRoot root_;
};

TEST_F(ConsoleConfigTest, ReadsGroupsEntriesAndChecks) {
    // Entry keys are SI<group><slot>, so SI13 lands in slot index 2 and SI12 is left out. Checks
    // are P1, P2 and then P4 after a gap at P3.
    const auto config = Read(
        "# comment\n"
        "I1Name=Console_Data_Protection\n"
        "SI11ID=11\nSI11Name=Open\nSI11Module=DriveProxy.exe -o\n"
        "SI13ID=13\nSI13Name=About\nSI13Module=AboutPane.dll\nSI13Proc=About_Show\n"
        "I2Name=Advance_Setting\n"
        "SI21ID=x1\nSI21Name=Bad number\n"
        "P1Name=Check\nP1Module=MasterPwUi.dll\nP1Proc=TRV4ConsolePluginAuth\n"
        "P2Name=Second\nP2Module=Other.dll\nP2Proc=Go\n"
        "P4Name=AfterAGap\n");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->groups[0].name, u"Console_Data_Protection");
    EXPECT_EQ(config->groups[0].entries[0].id, 11);
    EXPECT_EQ(config->groups[0].entries[0].module, u"DriveProxy.exe -o");
    // An entry with a module and no Proc runs as a program.
    EXPECT_TRUE(config->groups[0].entries[0].IsProgram());
    // A slot the file leaves out starts empty.
    EXPECT_EQ(config->groups[0].entries[1].id, 0);
    EXPECT_TRUE(config->groups[0].entries[1].name.empty());
    EXPECT_EQ(config->groups[0].entries[2].proc, "About_Show");
    EXPECT_FALSE(config->groups[0].entries[2].IsProgram());
    // "x1" is not a number, so the entry's id stays 0.
    EXPECT_EQ(config->groups[1].entries[0].id, 0);
    EXPECT_TRUE(config->groups[2].name.empty());
    // Checks end at the first missing number, so P4 after the gap at P3 is not read.
    ASSERT_EQ(config->checks.size(), 2u);
    EXPECT_EQ(config->checks[0].module, u"MasterPwUi.dll");
    EXPECT_EQ(config->checks[1].proc, "Go");
}

// An empty I2Name ends the groups, so I3 is dropped. Of six named groups only five slots are
// filled.
TEST_F(ConsoleConfigTest, GroupsEndAtTheFirstWithoutATitleAndAtFive) {
    std::string text = "I1Name=A\nI2Name=\nI3Name=C\n";
    auto config = Read(text);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->groups[0].name, u"A");
    EXPECT_TRUE(config->groups[1].name.empty());
    EXPECT_TRUE(config->groups[2].name.empty());

    text.clear();
    for (int g = 1; g <= 6; ++g)
        text += "I" + std::to_string(g) + "Name=G" + std::to_string(g) + "\n";
    config = Read(text);
    ASSERT_TRUE(config.has_value());
    // Index 4 is the fifth and last slot.
    EXPECT_EQ(config->groups[4].name, u"G5");
}

TEST_F(ConsoleConfigTest, AMissingFileIsNoConfiguration) {
    // A missing file and an empty path both yield no configuration.
    EXPECT_FALSE(ReadConsoleConfig(u"C:\\work\\none.xml").has_value());
    EXPECT_FALSE(ReadConsoleConfig(u"").has_value());
}

TEST(ConsoleTextsTest, GroupKinds) {
    // Unknown names fall to kind 3, the same as Advance_Setting. The lower-cased
    // "console_information" also gets 3, so names match only with exact case.
    const std::pair<const char16_t*, int> cases[] = {
        {u"Console_FingerConvenience", 0}, {u"Console_Data_Protection", 1},
        {u"Console_Information", 2},       {u"Advance_Setting", 3},
        {u"Online_Acc_Management", 4},     {u"Something_Else", 3},
        {u"console_information", 3},
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(GroupKind(name), kind) << kind;
    }
}

TEST(ConsoleTextsTest, ProgramModulesSplitAfterTheExe) {
    struct Case {
        const char16_t* module;
        const char16_t* program;
        const char16_t* parameters;
    };
    // The module splits right after ".exe". One separator, a space or '/', is dropped, a trailing
    // space leaves empty parameters, and quotes stay in the parameters.
    const Case cases[] = {
        {u"DriveProxy.exe -o", u"DriveProxy.exe", u"-o"},
        {u"DriveProxy.exe", u"DriveProxy.exe", u""},
        {u"DriveProxy.exe ", u"DriveProxy.exe", u""},
        {u"Tool.exe \"a b\" -c", u"Tool.exe", u"\"a b\" -c"},
        {u"Setup.exe/x", u"Setup.exe", u"x"},
    };
    for (const Case& c : cases) {
        const ProgramCommand command = SplitProgramModule(c.module);
        EXPECT_EQ(command.program, c.program);
        EXPECT_EQ(command.parameters, c.parameters);
    }
}

TEST(ConsoleTextsTest, CommandLinesNameALibraryAndAnExport) {
    // The first word is the library and the second the export. With no second word the export is
    // empty.
    LibraryCall call = SplitCommandLine(u"AboutPane.dll About_Show");
    EXPECT_EQ(call.library, u"AboutPane.dll");
    EXPECT_EQ(call.proc, "About_Show");
    call = SplitCommandLine(u"AboutPane.dll");
    EXPECT_EQ(call.library, u"AboutPane.dll");
    EXPECT_EQ(call.proc, "");
}

}  // namespace
}  // namespace tarvos::mgrconsole
