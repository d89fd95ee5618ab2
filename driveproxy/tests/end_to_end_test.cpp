// The Coffer opened from the desktop as a person does it: DriveProxy -o, the master password typed
// into AuthGate's window, the real DriveUi, DriveMgr and disk library opening a real encrypted
// Coffer and asking the file manager to show it; then DriveProxy -f closing it. Needs the system
// account, /dev/fuse and a free loop device, else it is skipped.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "authgate/auth_gate.h"
#include "bulkcipher/bulkcipher.h"
#include "disk_cleanup.h"
#include "drivemgr/drivemgr.h"
#include "drivemgr_fixture.h"
#include "platform/accounts.h"
#include "platform/com/initialize.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"
#include "testing/installed_product.h"
#include "testing/program_run.h"
#include "testing/scoped_environment.h"
#include "testing/temp_machine_root.h"
#include "uiframe/automation_client.h"

namespace tarvos::driveproxy_tests {
namespace {

namespace fs = std::filesystem;
namespace com = platform::com;
using namespace std::chrono_literals;

const fs::path kProduct = PRODUCT_DIR;

class CofferFromTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = drivemgr_tests::MissingDiskSupport(); !missing.empty()) {
            GTEST_SKIP() << "virtual disks unavailable: " << missing;
        }
        drivemgr_tests::InstallProduct(root_);
        ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        testing::UseProductFolder(kProduct);
        const platform::Account me = platform::CurrentAccount();
        ASSERT_TRUE(ProductUtility::DoSetup());
        ASSERT_EQ(BC_CreateMarsterAndRandomKey("Master99"), BC_OK);

        // The account's Coffer where DriveUi looks for it.
        image_ = u"C:\\ProgramData\\Qarnco\\Vinterra\\Data\\{" + platform::Utf8ToWide(me.sid) +
                 u"}\\Vinterra.vmdf";
        fs::create_directories(platform::ToHostPath(image_).parent_path());
        ASSERT_EQ(CofferInit(image_.c_str(), 40, DM_INIT_CREATE), DM_OK);
        ASSERT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);

        // The desktop's opener records what it is asked to show.
        bin_ = root_.root() / "bin";
        shown_ = root_.root() / "shown";
        testing::WriteShellScript(bin_ / "xdg-open", "echo \"$1\" >> '" + shown_.string() + "'\n");
        path_.emplace(bin_.string());

        // AuthGate runs with an automation channel of its own.
        ASSERT_EQ(platform::WaitForProcess(
                      platform::StartProcess(kProduct / "AuthGate.exe", {"-RegServerPerUser"})),
                  0);
        const std::string gateSocket = (root_.root() / "gate.sock").string();
        ::setenv("TARVOS_UI_AUTOMATION", gateSocket.c_str(), 1);
        ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
        comInitialized_ = true;
        ASSERT_EQ(authgate::CreateAuthGate(keepAlive_), com::S_OK);
        ASSERT_TRUE(gate_.Connect(gateSocket, 15s)) << gate_.LastError();
        ::setenv("TARVOS_UI_AUTOMATION", proxySocket().c_str(), 1);
    }

    void TearDown() override {
        keepAlive_.reset();
        if (comInitialized_) com::CoUninitialize();
        drivemgr_tests::ForceCleanDisks(root_.root());
        for (const char* name : {"TARVOS_ROOT", "TARVOS_UI_AUTOMATION", "LANG"})
            ::unsetenv(name);
    }

    std::string proxySocket() const { return (root_.root() / "proxy.sock").string(); }

    std::future<testing::ProgramResult> StartProxy(const std::string& option,
                                                   const std::string& path = {}) {
        testing::RunOptions options;
        options.timeout = 120s;
        std::vector<std::string> arguments{option};
        if (!path.empty()) arguments.push_back(path);
        return std::async(std::launch::async, [arguments, options] {
            return testing::RunProgram(kProduct / "DriveProxy.exe", arguments, options);
        });
    }

    testing::TempMachineRoot root_;
    std::u16string image_;
    fs::path bin_, shown_;
    std::optional<testing::PathPrefix> path_;
    bool comInitialized_ = false;
    std::unique_ptr<IAuthGate> keepAlive_;
    uiframe::AutomationClient gate_;
};

TEST_F(CofferFromTheDesktop, OpenedAfterTheMasterPasswordShownAndClosedAgain) {
    std::future<testing::ProgramResult> open = StartProxy("-o");
    ASSERT_TRUE(gate_.WaitForWindow("Authentication", 30s)) << gate_.LastError();
    ASSERT_TRUE(gate_.SetText("Authentication", "EX_PWDEDIT_Auth", "Master99"));
    ASSERT_TRUE(gate_.Click("Authentication", "go_button"));
    ASSERT_EQ(open.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(open.get().exitCode, 0);

    EXPECT_EQ(GetCofferStatus(), DM_STATUS_OPEN);
    PSDSetting setting{};
    ASSERT_EQ(CofferProperties(&setting), DM_OK);
    ASSERT_NE(setting.driveLetter, 0);
    const auto drive = platform::FindDrive(setting.driveLetter);
    ASSERT_TRUE(drive);
    // Asked once, at the Coffer's own drive.
    EXPECT_EQ(testing::ReadFileBytes(shown_), drive->target.string() + "\n");

    // Opening it again asks nothing and shows it once more.
    std::future<testing::ProgramResult> again = StartProxy("-o");
    ASSERT_EQ(again.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(again.get().exitCode, 0);
    EXPECT_EQ(testing::ReadFileBytes(shown_),
              drive->target.string() + "\n" + drive->target.string() + "\n");

    // A file moved in through a list file, as the file manager's menu hands it over.
    testing::WriteFileBytes(root_.work() / "report.txt", "the quarterly figures");
    std::string list;
    for (const char c : std::string("C:\\work\\report.txt\n")) {
        list.push_back(c);
        list.push_back('\0');
    }
    testing::WriteFileBytes(root_.work() / "list.txt", list);
    std::future<testing::ProgramResult> move = StartProxy("-m", "C:\\work\\list.txt");
    ASSERT_EQ(move.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(move.get().exitCode, 0);
    EXPECT_EQ(testing::ReadFileBytes(drive->target / "report.txt"), "the quarterly figures");
    EXPECT_FALSE(fs::exists(root_.work() / "report.txt"));

    std::future<testing::ProgramResult> close = StartProxy("-f");
    uiframe::AutomationClient proxy;
    ASSERT_TRUE(proxy.Connect(proxySocket(), 30s)) << proxy.LastError();
    // A Coffer nobody uses closes without a question; the user is told it is closed.
    const auto box = proxy.WaitForMessageBox(60s);
    ASSERT_TRUE(box) << proxy.LastError();
    EXPECT_EQ(box->icon, "information");
    ASSERT_TRUE(proxy.AnswerMessageBox(1));
    ASSERT_EQ(close.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(close.get().exitCode, 0);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);
}

TEST_F(CofferFromTheDesktop, ACancelledPasswordLeavesTheCofferClosedAndUnshown) {
    std::future<testing::ProgramResult> open = StartProxy("-o");
    ASSERT_TRUE(gate_.WaitForWindow("Authentication", 30s)) << gate_.LastError();
    ASSERT_TRUE(gate_.SetText("Authentication", "EX_PWDEDIT_Auth", "Master9"));
    ASSERT_TRUE(gate_.PressKey("Authentication", "Esc"));
    ASSERT_EQ(open.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(open.get().exitCode, 0);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);
    EXPECT_FALSE(fs::exists(shown_));
}

}  // namespace
}  // namespace tarvos::driveproxy_tests
