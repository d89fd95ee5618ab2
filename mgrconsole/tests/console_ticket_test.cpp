// The console's ticket: fetched at start under its own file name from a running ticket service and
// handed on to what it starts, which fetches it by its own name.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "console_fixture.h"
#include "platform/accounts.h"
#include "platform/win_path.h"
#include "testing/child_program.h"
#include "ticketlink/ticketlink.h"

namespace tarvos::mgrconsole::test {
namespace {
using namespace std::chrono_literals;

class ConsoleTicketTest : public ConsoleProgramTest {
protected:
    void SetUp() override {
        ConsoleProgramTest::SetUp();
        testing::WriteFileBytes(root_.root() / "console-session",
                                std::to_string(platform::CurrentSessionId()));
        service_.emplace(TICKET_SERVICE_HOST, std::vector<std::string>{TARVOS_PRODUCT_FOLDER},
                         root_.root());
        ASSERT_TRUE(service_->WaitForLine("ready"));
    }
    void TearDown() override {
        ConsoleProgramTest::TearDown();
        if (service_) {
            service_->WriteLine("stop");
            EXPECT_EQ(service_->Finish(), 0) << "the ticket service did not end cleanly";
        }
    }

    // Waits until the probes noted a line starting with prefix; the line.
    std::optional<std::string> WaitForRecord(const std::string& prefix) {
        for (int attempt = 0; attempt < 300; ++attempt) {
            for (const std::string& line : ProbeRecord()) {
                if (line.rfind(prefix, 0) == 0) return line;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    std::optional<testing::ChildProgram> service_;
};

TEST_F(ConsoleTicketTest, ProgramsAndLibraryEntriesGetTheConsolesTicket) {
    WriteConfig(
        "I1Name=Console_Data_Protection\n"
        "SI11ID=11\nSI11Name=Console_Coffer_Open\nSI11Module=TicketProbe.exe -o\n"
        "SI12ID=12\nSI12Name=Console_About\nSI12Module=ConsoleProbe.dll\nSI12Proc=Probe_Entry\n");
    // Whoever starts the console hands it a ticket under the console's file name.
    uint64_t handle = 0;
    ASSERT_EQ(PRX_ApplyTicketToSelf(&handle, 60000), 0u);
    const char data[] = "from the starter";
    ASSERT_EQ(PRX_SetTicketInfo(uint32_t(handle), uint32_t(handle >> 32), data, sizeof data), 0u);
    const std::u16string module = platform::ToWindowsPath(console());
    ASSERT_EQ(PRX_ApplyTicketToModule(uint32_t(handle), uint32_t(handle >> 32), module.c_str(),
                                      u"MgrConsole.exe", 60000),
              0u);

    StartConsole();
    ASSERT_TRUE(ui_->Click(kWindow, "chk1_1")) << ui_->LastError();
    // The program gets its parameters and the ticket under its file name.
    EXPECT_EQ(WaitForRecord("TicketProbe"), "TicketProbe args=-o ticket=yes data=from the starter");
    // A library entry finds the ticket applied to the console under the export's name.
    ASSERT_TRUE(ui_->Click(kWindow, "chk1_2")) << ui_->LastError();
    EXPECT_EQ(WaitForRecord("Probe_Entry"), "Probe_Entry window=yes ticket=yes");
    EXPECT_EQ(CloseConsole(), 0);
}

TEST_F(ConsoleTicketTest, WithoutATicketProgramsStillStart) {
    WriteConfig(
        "I1Name=Console_Data_Protection\n"
        "SI11ID=11\nSI11Name=Console_Coffer_Open\nSI11Module=TicketProbe.exe\n");
    StartConsole({"CONSOLE_PROBE_TRIES=5"});
    ASSERT_TRUE(ui_->Click(kWindow, "chk1_1")) << ui_->LastError();
    EXPECT_EQ(WaitForRecord("TicketProbe"), "TicketProbe args= ticket=no data=");
    EXPECT_EQ(CloseConsole(), 0);
}

}  // namespace
}  // namespace tarvos::mgrconsole::test
