// The progress window in this process, offscreen: what the engine's reports show, and that a
// cancel reaches the engine while the window waits for it to stop.

#include "progress_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "filecrypt_fixture.h"
#include "testing/temp_machine_root.h"
#include "uiframe/xapp.h"

namespace tarvos::filecrypt {
namespace {

constexpr char16_t kContent[] = u"Progress_WithCancel_Content";

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::WriteFileBytes(root_.root() / "drives", "C: drive_c fixed NTFS\nZ: / fixed\n");
        test::LoadProductWindows();
    }
    void TearDown() override { XApp::DeleteInstance(); }

    // Reports as the engine does, from the job's thread; answers the window's answer.
    static int32_t Report(ProgressWindow& window, const char16_t* text, int32_t percent) {
        return ProgressWindow::OnProgress(&window, text, percent);
    }

    testing::TempMachineRoot root_;
};

TEST_F(ProgressWindowTest, ReportsMoveTheSliderAndShowTheFileAtEveryFifthOfTheWay) {
    ProgressWindow window(u"Tarvos", u"");
    const int result = window.Run([&] {
        EXPECT_EQ(window.GetTitle(), u"Tarvos");
        EXPECT_EQ(window.GetText(u"percent"), u"0%");
        EXPECT_FALSE(window.IsControlEnabled(u"PWC_Progressbar"));
        EXPECT_EQ(Report(window, u"C:\\work\\a.txt", 40), 0);
        EXPECT_EQ(window.GetText(kContent), u"C:\\work\\a.txt");
        EXPECT_EQ(window.GetText(u"percent"), u"40%");
        EXPECT_EQ(window.GetPos(u"PWC_Progressbar"), 40);
        // Between the fifths only the number moves.
        EXPECT_EQ(Report(window, u"C:\\work\\b.txt", 45), 0);
        EXPECT_EQ(window.GetText(kContent), u"C:\\work\\a.txt");
        EXPECT_EQ(window.GetText(u"percent"), u"45%");
        // The engine's last report has no file.
        EXPECT_EQ(Report(window, nullptr, 100), 0);
        EXPECT_EQ(window.GetText(kContent), u"C:\\work\\a.txt");
        EXPECT_EQ(window.GetText(u"percent"), u"100%");
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(window.CancelRequested());
}

TEST_F(ProgressWindowTest, CancelEscapeAndCloseStopTheEngineBeforeTheWindowGoes) {
    struct Case {
        const char* how;
        std::function<void(ProgressWindow&)> cancel;
    };
    for (const Case& c : {
             Case{"Cancel", [](ProgressWindow& w) { w.DeliverEvent(u"btn_Cancel", 4); }},
             Case{"Escape", [](ProgressWindow& w) { static_cast<CEventSink&>(w).OnEsc(); }},
             Case{"close button", [](ProgressWindow& w) { w.Close(); }},
         }) {
        SCOPED_TRACE(c.how);
        ProgressWindow window(u"Tarvos", u"");
        const int result = window.Run([&] {
            EXPECT_EQ(Report(window, u"C:\\work\\a.txt", 20), 0);
            c.cancel(window);
            // The engine learns of it at its next report; the window waits for it.
            EXPECT_EQ(Report(window, u"C:\\work\\a.txt", 21), 1);
            EXPECT_TRUE(window.IsVisible());
            EXPECT_FALSE(window.IsControlEnabled(u"btn_Cancel"));
            EXPECT_EQ(window.GetText(kContent), u"Stopping after the current step...");
            // A report after the cancel does not take the text back.
            EXPECT_EQ(Report(window, u"C:\\work\\b.txt", 40), 1);
            EXPECT_EQ(window.GetText(kContent), u"Stopping after the current step...");
            return 1;
        });
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(window.CancelRequested());
    }
}

}  // namespace
}  // namespace tarvos::filecrypt
