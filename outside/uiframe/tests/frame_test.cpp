// Frames built from the layout: controls by name, texts by key, events to the right sink, end
// values of modal runs.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <thread>

#include "recording_window.h"
#include "ui_fixture.h"
#include "uiframe/events.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/test_driver.h"
#include "uiframe/widget_driver.h"

namespace uiframe::test {
namespace {

constexpr uint32_t kDialogStyle = 0x00CA0000;

// Looks a control up by object name and records a failure that does not stop the test; a missing
// control still comes back as null.
QWidget* Control(QWidget* window, const char* name) {
    QWidget* control = WidgetDriver::FindControl(window, QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

using FrameTest = UiTest;

// The Authentication frame, its attached page's controls and its language texts, checked during
// creation and while the window shows.
TEST_F(FrameTest, BuildsTheFrameWithItsPageTextsAndTitle) {
    RecordingWindow window;
    WindowScript script;
    std::u16string title, hint, cancel;
    bool pageControlsFound = false, hintVisible = true;
    // Checks and fills the controls during the create event, before the script's step sees the
    // window.
    window.onEvent = [&](const RecordedEvent& event) -> long {
        if (event.code == kEventCreate) {
            // The page's controls can be reached by name through the host window.
            pageControlsFound = window.HasControl(u"EX_PWDEDIT_Auth") &&
                                window.HasControl(u"go_button") && window.HasControl(u"Pswd_Hint");
            hintVisible = window.IsControlVisible(u"Pswd_Hint");
            // The combo's only entry is the loaded language's text for Auth_Type_Password_Input.
            window.ComboAddString(u"EX_COMBO_MutiFactor",
                                  CAgent::GetLangStrByKey(u"Auth_Type_Password_Input"));
            window.ComboSetCurSel(u"EX_COMBO_MutiFactor", 0);
        }
        return 0;
    };
    script.Then("Authentication", [&](QWidget*) {
        title = window.GetTitle();
        hint = window.GetText(u"bnt_Pswd_Hint");
        cancel = window.GetText(u"btn_Cancel");
        // The texts are read while the window shows; EndDialog then makes DoModal return 3.
        window.EndDialog(3);
    });
    EXPECT_EQ(window.DoModal(u"Authentication", nullptr, nullptr, nullptr, kDialogStyle), 3);
    EXPECT_TRUE(pageControlsFound);
    EXPECT_FALSE(hintVisible);
    EXPECT_EQ(title, u"Tarvos");
    EXPECT_EQ(hint, u"Hint");
    EXPECT_EQ(cancel, u"Cancel");
    // A programmatic selection is not reported as the user's.
    EXPECT_TRUE(window.Of(WM_COMMAND).empty());
    // Exactly one destroy event is recorded, and after DoModal the window no longer exists.
    ASSERT_EQ(window.Of(kEventDestroy).size(), 1u);
    EXPECT_FALSE(window.IsWindow());
}

TEST_F(FrameTest, TypingStopsAtTheEditsLimitAndEachChangeIsReported) {
    RecordingWindow window;
    WindowScript script;
    std::u16string typed;
    script.Then("Authentication", [&](QWidget* shown) {
        // Thirteen letters are typed, and the edit keeps twelve of them.
        WidgetDriver::TypeText(Control(shown, "EX_PWDEDIT_Auth"), QStringLiteral("abcdefghijklm"));
        typed = window.GetText(u"EX_PWDEDIT_Auth");
        window.EndDialog(0);
    });
    window.DoModal(u"Authentication", nullptr, nullptr, nullptr, kDialogStyle);
    EXPECT_EQ(typed, u"abcdefghijkl");
    auto changes = window.Of(WM_COMMAND, u"EX_PWDEDIT_Auth");
    // One change is reported for each accepted character; the thirteenth adds none.
    ASSERT_EQ(changes.size(), 12u);
    // param1 is packed like a WM_COMMAND wParam: the notification sits in the high 16 bits and the
    // control id, 1002 for the password edit, in the low ones.
    EXPECT_EQ(changes[0].param1, int64_t(EN_CHANGE) << 16 | 1002);
}

// One way of ending the modal run, with the value DoModal must then return.
struct EndCase {
    const char* what;
    std::function<void(QWidget*)> act;
    long expected;
};

TEST_F(FrameTest, ClicksEnterEscAndCloseEndTheModalRunWithTheSinksValue) {
    const EndCase cases[] = {
        {"Enter", [](QWidget* w) { WidgetDriver::PressKey(w, QStringLiteral("Enter")); }, 11},
        {"Esc", [](QWidget* w) { WidgetDriver::PressKey(w, QStringLiteral("Esc")); }, 0},
        {"click on btn_Cancel", [](QWidget* w) { WidgetDriver::Click(Control(w, "btn_Cancel")); },
         2},
        {"click on a page's button",
         [](QWidget* w) { WidgetDriver::Click(Control(w, "go_button")); }, 5},
        {"the close button", [](QWidget* w) { w->close(); }, IDCANCEL},
    };
    // Each case gets its own window and script, so events of one run do not reach the next.
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow window;
        window.onEnter = [&] { window.EndDialog(11); };
        window.onEsc = [&] { window.EndDialog(0); };
        window.onEvent = [&](const RecordedEvent& event) -> long {
            if (event.code == kEventClick && event.control == u"btn_Cancel") window.EndDialog(2);
            if (event.code == kEventClick && event.control == u"go_button") window.EndDialog(5);
            // Accepting the close request by returning 1 lets the close button end the run with
            // IDCANCEL; every other event returns 0.
            return event.code == kEventCloseRequest ? 1 : 0;
        };
        WindowScript script;
        script.Then("Authentication", c.act);
        EXPECT_EQ(window.DoModal(u"Authentication", nullptr, nullptr, nullptr, kDialogStyle),
                  c.expected);
        EXPECT_FALSE(script.failed());
    }
}

TEST_F(FrameTest, ARefusedCloseRequestKeepsTheWindow) {
    RecordingWindow window;
    window.onEvent = [](const RecordedEvent& event) -> long {
        return event.code == kEventCloseRequest ? 0 : 0;
    };
    bool stillShown = false;
    WindowScript script;
    script.Then("Authentication", [&](QWidget* shown) {
        // Close asks the sink, which answers 0, so the window must stay shown until EndDialog ends
        // the run with 9.
        window.Close();
        stillShown = shown->isVisible();
        window.EndDialog(9);
    });
    EXPECT_EQ(window.DoModal(u"Authentication", nullptr, nullptr, nullptr, kDialogStyle), 9);
    EXPECT_TRUE(stillShown);
    auto requests = window.Of(kEventCloseRequest);
    ASSERT_EQ(requests.size(), 1u);
    // The request is marked as coming from the program, not from the user.
    EXPECT_EQ(requests[0].param1, kCloseByProgram);
}

TEST_F(FrameTest, CreationOutcomes) {
    struct Case {
        const char* what;
        const char16_t* frame;
        std::function<long(XWnd&)> onCreate;
        long expected;
    };
    // A nonzero answer to the create event makes DoModal give -1, and so does an unknown frame. An
    // EndDialog called during creation passes its own value through as the result.
    const Case cases[] = {
        {"refused creation", u"Authentication", [](XWnd&) { return 1L; }, -1},
        {"ended while created", u"Authentication",
         [](XWnd& w) {
             w.EndDialog(0x80004005L);
             return 0L;
         },
         0x80004005L},
        {"unknown frame", u"NoSuchFrame", [](XWnd&) { return 0L; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingWindow window;
        window.onEvent = [&](const RecordedEvent& event) -> long {
            return event.code == kEventCreate ? c.onCreate(window) : 0;
        };
        EXPECT_EQ(window.DoModal(c.frame, nullptr, nullptr, nullptr, kDialogStyle), c.expected);
        // A window that was created is destroyed exactly once, whatever the outcome.
        EXPECT_EQ(window.Of(kEventDestroy).size(), window.Of(kEventCreate).size());
    }
}

// The host window and the page are separate sinks on one shown window, each getting the events of
// its own controls.
TEST_F(FrameTest, APageAttachedToTheHostGetsItsControlsEvents) {
    RecordingWindow window;
    RecordingWindow page;
    bool attached = false, missingPage = true;
    window.onEvent = [&](const RecordedEvent& event) -> long {
        if (event.code == kEventCreate) {
            // Attach makes page the sink for the controls of Tp_Auth_Keyboard; a page name the
            // layout lacks makes Attach return false.
            attached = page.Attach(window, u"Tp_Auth_Keyboard");
            RecordingWindow other;
            missingPage = other.Attach(window, u"NoSuchPage");
        }
        if (event.code == kEventClick && event.control == u"btn_Cancel") window.EndDialog(2);
        return 0;
    };
    page.onEvent = [&](const RecordedEvent& event) -> long {
        if (event.code == kEventClick && event.control == u"bnt_Pswd_Hint") {
            // DT_NOPREFIX stops an & in the hint from being read as a mnemonic; each click then
            // toggles the hint's visibility.
            page.AddTextStyle(u"Pswd_Hint", DT_NOPREFIX);
            page.SetText(u"Pswd_Hint", u"my hint");
            page.ShowControl(u"Pswd_Hint", !page.IsControlVisible(u"Pswd_Hint"));
        }
        return 0;
    };
    bool hintShown = false;
    uint32_t hintStyle = 0;
    WindowScript script;
    script.Then("Authentication", [&](QWidget* shown) {
        WidgetDriver::Click(Control(shown, "bnt_Pswd_Hint"));
        // Changes the page made are seen through the host window too.
        hintShown = window.IsControlVisible(u"Pswd_Hint");
        hintStyle = window.GetTextStyle(u"Pswd_Hint");
        // Controls outside the page are not the page's.
        EXPECT_FALSE(page.HasControl(u"btn_Cancel"));
        WidgetDriver::Click(Control(shown, "btn_Cancel"));
    });
    EXPECT_EQ(window.DoModal(u"Authentication", nullptr, nullptr, nullptr, kDialogStyle), 2);
    EXPECT_TRUE(attached);
    EXPECT_FALSE(missingPage);
    EXPECT_TRUE(hintShown);
    EXPECT_EQ(hintStyle & DT_NOPREFIX, DT_NOPREFIX);
    EXPECT_EQ(page.Of(kEventClick, u"bnt_Pswd_Hint").size(), 1u);
    // A click on a page control goes only to the page, never to the host.
    EXPECT_TRUE(window.Of(kEventClick, u"bnt_Pswd_Hint").empty());
    EXPECT_EQ(window.Of(kEventClick, u"btn_Cancel").size(), 1u);
    EXPECT_FALSE(page.IsWindow());  // the host is gone
}

TEST_F(FrameTest, AUserSelectionInTheComboIsCommandNotificationOne) {
    RecordingWindow window;
    window.onEvent = [&](const RecordedEvent& event) -> long {
        if (event.code == kEventCreate) {
            // Entries 0 and 1, added during creation.
            window.ComboAddString(u"EX_COMBO_MutiFactor", u"Password");
            window.ComboAddString(u"EX_COMBO_MutiFactor", u"Fingerprint");
        }
        if (event.code == WM_COMMAND && event.control == u"EX_COMBO_MutiFactor") {
            // Ends with the selected index, so a result of 1 shows the user's choice reached the
            // sink.
            window.EndDialog(window.ComboGetCurSel(u"EX_COMBO_MutiFactor"));
        }
        return 0;
    };
    WindowScript script;
    script.Then("Authentication", [](QWidget* shown) {
        WidgetDriver::Select(Control(shown, "EX_COMBO_MutiFactor"), 1);
    });
    EXPECT_EQ(window.DoModal(u"Authentication", nullptr, nullptr, nullptr, kDialogStyle), 1);
    auto commands = window.Of(WM_COMMAND, u"EX_COMBO_MutiFactor");
    ASSERT_EQ(commands.size(), 1u);
    // CBN_SELCHANGE sits in the high word and the combo's id, 1001, in the low word.
    EXPECT_EQ(commands[0].param1 >> 16, CBN_SELCHANGE);
    EXPECT_EQ(commands[0].param1 & 0xFFFF, 1001);
}

TEST_F(FrameTest, SessionChangesTimersAndOtherThreadsReachTheWindow) {
    RecordingWindow window;
    std::thread worker;
    window.onEvent = [&](const RecordedEvent& event) -> long {
        // Timer 5 has a 10 ms period and is killed on its first tick, which the single recorded
        // tick confirms.
        if (event.code == kEventCreate) window.SetTimer(5, 10);
        if (event.code == kEventTimer && window.KillTimer(5)) {
            // A worker thread talks to the window while the UI thread runs it.
            worker = std::thread([&] {
                window.SetText(u"Pswd_Hint", u"from a worker");
                window.NotifySessionChange(WTS_SESSION_LOCK, 3);
            });
        }
        // The session change sent from the worker arrives as an event and ends the run.
        if (event.code == WM_WTSSESSION_CHANGE && event.param1 == WTS_SESSION_LOCK) {
            window.EndDialog(0);
        }
        return 0;
    };
    EXPECT_EQ(window.DoModal(u"Authentication", nullptr, nullptr, nullptr, kDialogStyle), 0);
    worker.join();
    auto ticks = window.Of(kEventTimer);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].param1, 5);
    auto sessions = window.Of(WM_WTSSESSION_CHANGE);
    ASSERT_EQ(sessions.size(), 1u);
    // param2 carries the session id 3 that was given to NotifySessionChange.
    EXPECT_EQ(sessions[0].param2, 3);
}

// A frame holding a label, an edit, a check box, sliders, a combo and a list, each driven through
// the window's calls.
TEST_F(FrameTest, ControlsOfEveryKind) {
    RecordingWindow window;
    // Create shows the window without a modal run, so the checks below run straight away and
    // DestroyWindow ends the window at the end.
    ASSERT_TRUE(window.Create(u"Gallery", nullptr, nullptr, nullptr, kDialogStyle | WS_VISIBLE));
    QWidget* shown = WidgetDriver::FindWindow(QStringLiteral("Gallery"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(window.GetTitle(), u"Gallery of controls");

    // Without DT_NOPREFIX a single '&' marks a mnemonic and is not shown; the text stays as given.
    auto* amp = qobject_cast<QLabel*>(Control(shown, "lbl_Amp"));
    EXPECT_EQ(amp->text(), QStringLiteral("Fish  Chips"));
    EXPECT_TRUE(window.AddTextStyle(u"lbl_Amp", DT_NOPREFIX));
    EXPECT_EQ(amp->text(), QStringLiteral("Fish & Chips"));
    EXPECT_EQ(window.GetText(u"lbl_Amp"), u"Fish & Chips");
    EXPECT_EQ(window.GetText(u"lbl_Missing"), u"fallback");

    // ES_NUMBER from the layout: letters are refused as typed.
    WidgetDriver::TypeText(Control(shown, "EX_EDIT_Capacity"), QStringLiteral("12a3"));
    EXPECT_EQ(window.GetText(u"EX_EDIT_Capacity"), u"123");
    // Lowering the limit to 2 also cuts a longer text set later, not only typed input.
    EXPECT_TRUE(window.SetLimitText(u"EX_EDIT_Capacity", 2));
    WidgetDriver::SetText(Control(shown, "EX_EDIT_Capacity"), QStringLiteral("4567"));
    EXPECT_EQ(window.GetText(u"EX_EDIT_Capacity"), u"45");

    EXPECT_TRUE(window.GetCheck(u"chk_Launch"));
    WidgetDriver::Click(Control(shown, "chk_Launch"));
    EXPECT_FALSE(window.GetCheck(u"chk_Launch"));
    EXPECT_EQ(window.Of(kEventClick, u"chk_Launch").size(), 1u);

    EXPECT_EQ(window.GetPos(u"Slide_Capacity"), 100);
    EXPECT_TRUE(window.SetRange(u"Slide_Capacity", 55, 170));
    // A position past the range is clamped to its top, 170, and setting it from code raises no
    // slider event.
    EXPECT_TRUE(window.SetPos(u"Slide_Capacity", 1000));
    EXPECT_EQ(window.GetPos(u"Slide_Capacity"), 170);
    EXPECT_TRUE(window.Of(kEventSliderValue).empty());
    EXPECT_TRUE(window.SetPos(u"searchbar_bg", 40));
    EXPECT_EQ(window.GetPos(u"searchbar_bg"), 40);

    EXPECT_EQ(window.ComboGetCount(u"EX_COMBO_Disk"), 2);
    EXPECT_EQ(window.ComboGetText(u"EX_COMBO_Disk", 1), u"D:\\");

    // ListAddRow returns the new row's index; ListGetCell takes the row first and then the column.
    EXPECT_EQ(window.ListAddRow(u"List_Fail", {u"Failed", u"C:\\a.txt"}), 0);
    EXPECT_EQ(window.ListAddRow(u"List_Fail", {u"Failed", u"C:\\b.txt"}), 1);
    EXPECT_EQ(window.ListGetCell(u"List_Fail", 1, 1), u"C:\\b.txt");
    WidgetDriver::Select(Control(shown, "List_Fail"), 1);
    EXPECT_EQ(window.ListGetSelection(u"List_Fail"), 1);
    auto selections = window.Of(kEventListSelection, u"List_Fail");
    ASSERT_FALSE(selections.empty());
    // The last selection event carries the selected row.
    EXPECT_EQ(selections.back().param1, 1);

    // Operations on controls the layout lacks do nothing.
    EXPECT_FALSE(window.SetText(u"NoSuchControl", u"x"));
    // A missing control gives false or an empty text, and the test goes on.
    EXPECT_EQ(window.GetText(u"NoSuchControl"), u"");
    window.DestroyWindow();
    EXPECT_FALSE(window.IsWindow());
}

TEST_F(FrameTest, LanguageTextsNeedTheUiApplication) {
    ASSERT_NE(CAgent::GetLangStrByKey(u"Btn_Hint"), nullptr);
    EXPECT_EQ(std::u16string(CAgent::GetLangStrByKey(u"Btn_Hint")), u"Hint");
    EXPECT_EQ(CAgent::GetLangStrByKey(u"No_Such_Key"), nullptr);
    // Once the instance is gone, no language texts can be had.
    XApp::DeleteInstance();
    EXPECT_EQ(CAgent::GetLangStrByKey(u"Btn_Hint"), nullptr);
    // DeleteInstance removed the application that this code created, so InitInstance builds a new
    // one; it returns null only when the running application has no widgets.
    ASSERT_NE(XApp::InitInstance(), nullptr);
    // A new instance starts without the old one's texts.
    EXPECT_EQ(CAgent::GetLangStrByKey(u"Btn_Hint"), nullptr);
}

}  // namespace
}  // namespace uiframe::test
