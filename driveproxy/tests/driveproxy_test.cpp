// DriveProxy.exe run as the desktop runs it, against a recording stand-in of DriveUi.dll: which
// action each command line reaches, and the cases in which it does nothing or only says why.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "produtil/product_utility.h"
#include "produtil/singleton_utility.h"
#include "testing/installed_product.h"
#include "testing/temp_machine_root.h"
#include "uiframe/automation_client.h"

namespace tarvos::driveproxy_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folder of the built DriveProxy.exe, also given to UseProductFolder so that this process's
// ProductUtility calls use the same installation.
const fs::path kProduct = PRODUCT_DIR;

class DriveProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Writes a two-line drive table into the temporary machine root that TARVOS_ROOT names.
        testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
        ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("LANG", "en_US.UTF-8", 1);
        ::setenv("TARVOS_DRIVEPROXY_DRIVEUI_FOLDER", FAKE_DRIVEUI_DIR, 1);
        ::setenv("TARVOS_FAKE_DRIVEUI_RECORD", record().c_str(), 1);
        testing::UseProductFolder(kProduct);
        // DoSetup must succeed before any run; if it fails, the test stops here.
        ASSERT_TRUE(ProductUtility::DoSetup());
    }

    void TearDown() override {
        // QT_QPA_PLATFORM is not in this list, so it stays offscreen for later tests.
        for (const char* name : {"TARVOS_ROOT", "TARVOS_DRIVEPROXY_DRIVEUI_FOLDER",
                                 "TARVOS_FAKE_DRIVEUI_RECORD", "TARVOS_UI_AUTOMATION", "LANG"}) {
            ::unsetenv(name);
        }
    }

    fs::path record() const { return root_.root() / "driveui.calls"; }
    // A missing record file reads as empty, the same as a run that reached no entry.
    std::string Recorded() const {
        return fs::exists(record()) ? testing::ReadFileBytes(record()) : std::string();
    }
    // Runs without an automation channel and returns the exit code.
    int Run(const std::vector<std::string>& arguments) {
        return platform::WaitForProcess(
            platform::StartProcess(kProduct / "DriveProxy.exe", arguments));
    }
    // Runs it with an automation channel and answers the one message box it shows.
    std::optional<uiframe::MessageBoxState> RunAnsweringBox(const std::vector<std::string>& args) {
        const std::string socket = (root_.root() / "proxy.sock").string();
        ::setenv("TARVOS_UI_AUTOMATION", socket.c_str(), 1);
        // Started before connecting; Connect then gets up to 15 s to reach the socket named in
        // TARVOS_UI_AUTOMATION.
        const platform::StartedProcess process =
            platform::StartProcess(kProduct / "DriveProxy.exe", args);
        uiframe::AutomationClient client;
        std::optional<uiframe::MessageBoxState> box;
        if (client.Connect(socket, 15s)) {
            box = client.WaitForMessageBox(15s);
            // The answer 1 lets the program go on and end.
            if (box) client.AnswerMessageBox(1);
        }
        // The exit code is checked even when no box came.
        EXPECT_EQ(platform::WaitForProcess(process), 0);
        ::unsetenv("TARVOS_UI_AUTOMATION");
        // Empty when the connection or the box did not come within 15 s; callers assert on it.
        return box;
    }

    testing::TempMachineRoot root_;
};

TEST_F(DriveProxyTest, EachExactOptionReachesItsAction) {
    // 303 characters, longer than the 260 that main.cpp keeps, so the expected record holds only
    // the first 260.
    const std::string longPath = "C:\\" + std::string(300, 'x');
    struct Case {
        std::vector<std::string> arguments;
        std::string recorded;
    } cases[] = {
        {{"-o"}, "PSDOpenClose 0 1\n"},
        {{"-f"}, "PSDOpenClose 0 0\n"},
        {{"-l"}, "PSDOpenWithExplorer\n"},
        {{"-m", "C:\\work\\list.txt"}, "PSDMoveFile C:\\work\\list.txt\n"},
        {{"-c", "C:\\work\\list.txt", "ignored"}, "PSDCopyFile C:\\work\\list.txt\n"},
        {{"-c", longPath}, "PSDCopyFile " + longPath.substr(0, 260) + "\n"},
        {{"-O"}, ""},
        {{"-m"}, ""},
        {{"-c", ""}, ""},
        {{"/o"}, ""},
        {{}, ""},
    };
    // Only the exact options reach an entry; uppercase -O, the slash form /o, a missing or empty
    // path and no argument record nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("no argument") : c.arguments[0]);
        // The recording DriveUi appends lines, so the record is removed before each case.
        fs::remove(record());
        EXPECT_EQ(Run(c.arguments), 0);
        EXPECT_EQ(Recorded(), c.recorded);
    }
}

TEST_F(DriveProxyTest, WhileTheChangeWindowRunsItSaysSoAndDoesNothing) {
    const SingletonUtility changeWindow(u"{E37E04CA-CCF6-4444-9A3B-0FBAA68AE5ED}", true);
    // This test holds the change marker first, so the proxy finds it held and shows the warning
    // box.
    ASSERT_FALSE(changeWindow.IsExist());
    const auto box = RunAnsweringBox({"-o"});
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon, "warning");
    // The caption is the product name that main.cpp passes to MessageBoxW.
    EXPECT_EQ(box->caption, "Tarvos");
    EXPECT_FALSE(box->text.empty());
    // The proxy returns before DriveUi.dll is loaded, so nothing is recorded.
    EXPECT_EQ(Recorded(), "");

    // With the quiet marker held too, it ends without a word.
    const SingletonUtility quiet(u"{FCB78A59-6F45-444d-9365-85038039A98B}", true);
    // With the quiet marker also held, the proxy ends with 0 and shows no box, so Run needs no
    // automation channel.
    EXPECT_EQ(Run({"-o"}), 0);
    EXPECT_EQ(Recorded(), "");
}

TEST_F(DriveProxyTest, WithoutItsLayoutItSaysTheInstallationIsBroken) {
    // A product folder without layout and language: the broken-installation box.
    const fs::path empty = root_.root() / "empty_product";
    fs::create_directories(empty);
    // The machine's sSystemDir value is pointed at the empty folder, with a trailing backslash, so
    // no layout or language file is found there.
    platform::registry::Key machine;
    ASSERT_EQ(platform::registry::Key::Create(platform::registry::Root::kLocalMachine,
                                              u"Software\\Qarnco Tarvos",
                                              platform::registry::kAllAccess, machine),
              0u);
    ASSERT_EQ(machine.SetString(u"sSystemDir", testing::WindowsPathOfHost(empty) + u"\\"), 0u);
    const auto box = RunAnsweringBox({"-o"});
    ASSERT_TRUE(box);
    EXPECT_EQ(box->icon, "error");
    // The broken-installation text; the error icon tells it apart from the warning boxes.
    EXPECT_NE(box->text.find("Program operation error."), std::string::npos);
    // Nothing is recorded, because layout loading stops the proxy first.
    EXPECT_EQ(Recorded(), "");
}

}  // namespace
}  // namespace tarvos::driveproxy_tests
