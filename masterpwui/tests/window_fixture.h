#pragma once
// MasterPwUi's windows in a host program of their own (test_host.cpp), reached over the UI
// automation channel.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "masterpwui_fixture.h"
#include "testing/child_program.h"
#include "uiframe/automation_client.h"

namespace tarvos::masterpwui::test {

using namespace std::chrono_literals;

inline constexpr char kChangeWindow[] = "Cons_PswdSetting";
inline constexpr char kInitialWindow[] = "Initial_New_Pswd";

class MasterPwWindowTest : public MasterPwTest {
protected:
    void SetUp() override {
        MasterPwTest::SetUp();
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        ::setenv("QT_QPA_PLATFORM", platform != nullptr ? platform : "offscreen", 1);
        socket_ = (root_.root() / "ui.sock").string();
        ::setenv("TARVOS_UI_AUTOMATION", socket_.c_str(), 1);
    }
    void TearDown() override {
        host_.reset();
        ::unsetenv("TARVOS_UI_AUTOMATION");
        MasterPwTest::TearDown();
    }

    // Starts the host calling the export and waits for its window.
    void Start(const std::string& exportName, const std::string& window) {
        host_ = std::make_unique<testing::ChildProgram>(
            MASTERPWUI_TEST_HOST, std::vector<std::string>{exportName}, root_.root());
        ASSERT_TRUE(ui_.Connect(socket_, 15s)) << ui_.LastError();
        ASSERT_TRUE(ui_.WaitForWindow(window, 15s)) << ui_.LastError();
    }

    // The host's "result <n>" once the export returned.
    std::optional<std::string> Result() {
        for (auto line = host_->ReadLine(60s); line; line = host_->ReadLine(60s)) {
            if (line->rfind("result ", 0) == 0) return line->substr(7);
        }
        return std::nullopt;
    }

    // Whether what read() answers comes to equal want: typed text and clicks reach the window
    // after the channel has answered them.
    template <typename Read, typename Want>
    static bool Becomes(Read read, const Want& want) {
        for (int i = 0; i < 200; ++i) {
            if (read() == want) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void Fill(const std::string& window, const std::string& control, const std::string& text) {
        ASSERT_TRUE(ui_.SetText(window, control, text)) << ui_.LastError();
    }

    std::string socket_;
    std::unique_ptr<testing::ChildProgram> host_;
    uiframe::AutomationClient ui_;
};

}  // namespace tarvos::masterpwui::test
