/*
 * Runs product setup, creates the master key and registers AuthGate.exe in the fixture's root,
 * then activates the gate through COM on the test thread. Authenticate and Ex2 run the gate's
 * calls on their own threads and hand back futures, so the test thread stays free to drive the
 * dialog those calls open. WaitForDialog must come before Answer, and the automation connection is
 * made lazily on the first wait. TearDown undoes COM and the environment in reverse order.
 */
#pragma once
// AuthGate.exe registered for the calling account in a fresh machine root and activated through
// its COM classes, as the suite's programs use it; its dialog reached over the UI automation
// channel.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "authgate/auth_gate.h"
#include "authgate_fixture.h"
#include "bulkcipher/bulkcipher.h"
#include "platform/accounts.h"
#include "platform/com/bstr.h"
#include "platform/com/initialize.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "platform/window_messages.h"
#include "produtil/product_utility.h"
#include "uiframe/automation_client.h"

namespace tarvos::authgate::test {

namespace com = platform::com;
using namespace std::chrono_literals;

constexpr char kWindow[] = "Authentication";
constexpr char kEdit[] = "EX_PWDEDIT_Auth";
constexpr int kIdOk = 1;

class AuthGateServerTest : public AuthGateTest {
protected:
    void SetUp() override {
        AuthGateTest::SetUp();
        testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
        ::setenv("TARVOS_ROOT", root_.root().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", QtPlatform(), 1);
        // The socket lives in the fresh root, so each test gets its own automation channel, and it
        // is exported before any process is started.
        socket_ = (root_.root() / "ui.sock").string();
        ::setenv("TARVOS_UI_AUTOMATION", socket_.c_str(), 1);

        root_.SetProductFolder(TARVOS_PRODUCT_FOLDER);
        ASSERT_TRUE(ProductUtility::DoSetup());
        ASSERT_EQ(BC_CreateMarsterAndRandomKey("Master99"), BC_OK);

        // The server must register itself and exit with 0 before CreateAuthGate can activate its
        // class.
        const int registered = platform::WaitForProcess(platform::StartProcess(
            std::filesystem::path(TARVOS_PRODUCT_FOLDER) / "AuthGate.exe", {"-RegServerPerUser"}));
        ASSERT_EQ(registered, 0);
        ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
        ASSERT_EQ(::authgate::CreateAuthGate(gate_), com::S_OK);
    }

    void TearDown() override {
        // The gate is released while COM is still initialised on this thread.
        gate_.reset();
        com::CoUninitialize();
        ::unsetenv("TARVOS_UI_AUTOMATION");
        ::unsetenv("TARVOS_ROOT");
    }

    // Where the server's windows show: nowhere, unless a test needs a desktop.
    virtual const char* QtPlatform() const { return "offscreen"; }

    // Connects to the server's automation channel and waits for the dialog.
    void WaitForDialog() {
        // Only the first wait connects, so a test that waits for several dialogs reuses one
        // connection; each step has 15 s.
        if (!ui_.Connected()) {
            ASSERT_TRUE(ui_.Connect(socket_, 15s)) << ui_.LastError();
        }
        ASSERT_TRUE(ui_.WaitForWindow(kWindow, 15s)) << ui_.LastError();
    }

    void Answer(const std::string& password) {
        ASSERT_TRUE(ui_.SetText(kWindow, kEdit, password)) << ui_.LastError();
        ASSERT_TRUE(ui_.Click(kWindow, "go_button")) << ui_.LastError();
    }

    // Saves a picture of the open dialog when the run asks for screenshots.
    void Screenshot(const std::string& name) {
        // With TARVOS_SCREENSHOT_DIR=/tmp/s and name "first", the picture goes to
        // /tmp/s/first.png. EXPECT keeps a failed shot from ending the test.
        if (const char* folder = std::getenv("TARVOS_SCREENSHOT_DIR")) {
            EXPECT_TRUE(ui_.Screenshot(kWindow, std::string(folder) + "/" + name + ".png"))
                << ui_.LastError();
        }
    }

    // Every field starts at -1, so a call that never fills one shows -1.
    struct Ex2Result {
        int32_t result = -1;
        int32_t type = -1;
        std::u16string password;
    };
    std::future<Ex2Result> Ex2(const std::u16string& file) {
        // The file is captured by value because the thread outlives the caller's argument.
        return std::async(std::launch::async, [this, file] {
            Ex2Result out;
            com::Bstr path(file);
            com::BSTR password = nullptr;
            int32_t endCode = 0;
            gate_->ASF_AuthenticationEx2(0, &out.type, &password, path.get(), &out.result, &endCode,
                                         -1);
            // Attach takes ownership of the string the call returned, so it is freed when owned
            // goes out of scope.
            const com::Bstr owned = com::Bstr::Attach(password);
            out.password = std::u16string(owned.view());
            return out;
        });
    }

    std::future<int32_t> Authenticate() {
        return std::async(std::launch::async, [this] {
            int32_t result = -1;
            gate_->ASF_Authentication(0, &result, nullptr, -1);
            return result;
        });
    }

    std::string socket_;
    std::unique_ptr<IAuthGate> gate_;
    uiframe::AutomationClient ui_;
};

}  // namespace tarvos::authgate::test
