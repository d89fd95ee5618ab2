// MessageBoxW: Win32 types to buttons and icons, answers, captions, Esc.

#include "uiframe/message_box.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "recording_window.h"
#include "ui_fixture.h"
#include "uiframe/test_driver.h"
#include "uiframe/window_handles.h"

namespace uiframe::test {
namespace {

using MessageBoxTest = UiTest;

// Each type must yield its button ids in order and its icon name. The answerer's return value must
// come back from MessageBoxW.
TEST_F(MessageBoxTest, TypesGiveTheirButtonsAndIconsAndAnswersComeBack) {
    struct Case {
        uint32_t type;
        std::vector<int> buttons;
        const char* icon;
        int answer;
    };
    const Case cases[] = {
        {MB_OK, {IDOK}, "none", IDOK},
        {MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}, "warning", IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, "question", IDNO},
        {MB_YESNOCANCEL | MB_ICONERROR | MB_SYSTEMMODAL, {IDYES, IDNO, IDCANCEL}, "error", IDYES},
        {MB_RETRYCANCEL | MB_ICONINFORMATION, {IDRETRY, IDCANCEL}, "information", IDRETRY},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, "none", IDIGNORE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The answerer records each box it answers, so exactly one box is expected per call.
        MessageBoxAnswerer answerer([&](const MessageBoxInfo&) { return c.answer; });
        EXPECT_EQ(MessageBoxW(0, u"Question?", u"Caption", c.type), c.answer);
        ASSERT_EQ(answerer.seen().size(), 1u);
        const MessageBoxInfo& seen = answerer.seen()[0];
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.icon, QString::fromLatin1(c.icon));
        EXPECT_EQ(seen.text, QStringLiteral("Question?"));
        EXPECT_EQ(seen.caption, QStringLiteral("Caption"));
    }
}

TEST_F(MessageBoxTest, WithoutACaptionTheProductNameTitlesTheBox) {
    MessageBoxAnswerer answerer([](const MessageBoxInfo&) { return IDOK; });
    // Both a null caption and an empty caption fall back to the product name.
    MessageBoxW(0, u"Text", nullptr, MB_OK);
    MessageBoxW(0, u"Text", u"", MB_OK);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[0].caption, QStringLiteral("Tarvos"));
    EXPECT_EQ(answerer.seen()[1].caption, QStringLiteral("Tarvos"));
}

TEST_F(MessageBoxTest, EscAnswersCancelOrOkButNeverAYesNoBox) {
    struct Case {
        uint32_t type;
        // The first box type in this table with an expected value of 0 is MB_YESNO.
        int expected;  // 0: Esc leaves the box open
    };
    const Case cases[] = {
        {MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNOCANCEL, IDCANCEL}, {MB_YESNO, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        bool stayed = false;
        WindowScript script;
        // The script runs when a window named MessageBox appears.
        script.Then("MessageBox", [&](QWidget* box) {
            WidgetDriver::PressKey(box, QStringLiteral("Esc"));
            stayed = box->isVisible();
            // A box still open after Esc is answered IDNO, so MessageBoxW returns and the loop can
            // go on.
            if (stayed) WidgetDriver::AnswerMessageBox(box, IDNO);
        });
        int answer = MessageBoxW(0, u"Text", nullptr, c.type);
        // For MB_YESNO the returned IDNO comes from the script, not from Esc.
        EXPECT_EQ(answer, c.expected == 0 ? IDNO : c.expected);
        EXPECT_EQ(stayed, c.expected == 0);
    }
}

TEST_F(MessageBoxTest, TheOwnerHandleParentsTheBox) {
    RecordingWindow owner;
    ASSERT_TRUE(
        owner.Create(u"Authentication", nullptr, nullptr, nullptr, 0x00CA0000 | WS_VISIBLE));
    QWidget* parent = nullptr;
    WindowScript script;
    script.Then("MessageBox", [&](QWidget* box) {
        // The parent is read before answering, while the box still exists.
        parent = box->parentWidget();
        WidgetDriver::AnswerMessageBox(box, IDOK);
    });
    EXPECT_EQ(MessageBoxW(owner.GetHandle(), u"Text", nullptr, MB_OK), IDOK);
    EXPECT_EQ(parent, WindowOf(owner.GetHandle()));
    // A non-null parent rules out the equality holding only because both sides are null.
    EXPECT_NE(parent, nullptr);
}

// Without the fixture there is no XApp instance, and MessageBoxW returns 0 without showing
// anything.
TEST(MessageBoxWithoutApp, AnswersZero) {
    EXPECT_EQ(MessageBoxW(0, u"Text", nullptr, MB_OK), 0);
}

}  // namespace
}  // namespace uiframe::test
