// The stub's dialog driven through its numbered controls, with recorded message boxes; and the
// program itself as a second instance.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "decrypt_result.h"
#include "sealed_file_fixture.h"
#include "single_instance.h"
#include "stub_dialog.h"
#include "stub_texts.h"
#include "testing/child_program.h"

namespace tarvos::sealstub::test {
namespace {

namespace fs = std::filesystem;

// Gives the UTF-16 form of a Qt text, so that it compares with StubText views.
std::u16string Of(const QString& text) {
    return text.toStdU16String();
}

class DialogTest : public SealedFileTest {
protected:
    void SetUp() override {
        SealedFileTest::SetUp();
        // Both files share one password key; only sealed.exe has a hint, and the hint tests depend
        // on that.
        Seal("letter.txt", "dear ann", "sealed.exe", PasswordKey("opensesame", 24),
             std::vector<uint8_t>(24, 7), u"the usual");
        Seal("plain.txt", "no hint", "nohint.exe", PasswordKey("opensesame", 24),
             std::vector<uint8_t>(24, 7));
    }

    // Runs the dialog modally for the file; `act` drives it once it shows.
    uint32_t RunDialog(const std::string& sealed, const std::function<void(StubDialog&)>& act) {
        // The context lives in the fixture, and emplace replaces the one from the previous run.
        context_.emplace(
            StubContext{ModuleFromArgument(Host(sealed).string()), language_, messages_, opener_});
        // The callback counts opens of the site link; the language test expects one per case.
        StubDialog dialog(*context_, [this] { ++siteOpened_; });
        // A zero timer fires only once exec's event loop runs, so act finds the dialog shown; exec
        // then blocks until act closes it.
        QTimer::singleShot(0, &dialog, [&] { act(dialog); });
        dialogResult_ = dialog.exec();
        // The stub result of the request the dialog ran, or kNoRequest if it ran none.
        return dialog.lastResult();
    }

    template <typename Widget>
    static Widget* Control(StubDialog& dialog, const char* id) {
        // Controls are found by their object names, which are their numeric ids.
        auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(id));
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }

    static void TypeAndPress(StubDialog& dialog, const QString& password, const char* button) {
        // 1002 is the password field; button is "1" for OK.
        QTest::keyClicks(Control<QLineEdit>(dialog, "1002"), password);
        QTest::mouseClick(Control<QPushButton>(dialog, button), Qt::LeftButton);
    }

    std::optional<StubContext> context_;
    int dialogResult_ = -1;
    int siteOpened_ = 0;
};

TEST_F(DialogTest, OkRunsOneRequestWithTheTypedPasswordAndCloses) {
    struct Case {
        const char* password;
        uint32_t result;
        TextId message;
    } const cases[] = {
        {"opensesamf", kResultWrongKey, TextId::kWrongPassword},
        {"abc", kResultWrongKey, TextId::kWrongPassword},
        // The field holds 12 characters: the 13th never arrives.
        {"opensesame12X", kResultWrongKey, TextId::kWrongPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        messages_ = {};
        EXPECT_EQ(RunDialog("sealed.exe",
                            [&](StubDialog& d) {
                                TypeAndPress(d, QString::fromLatin1(c.password), "1");
                            }),
                  c.result);
        // The dialog closes as accepted after its one request, even when that request fails.
        EXPECT_EQ(dialogResult_, QDialog::Accepted);
        EXPECT_EQ(messages_.warnings,
                  std::vector<std::u16string>{std::u16string(StubText(c.message, kEnglish))});
    }
    EXPECT_FALSE(fs::exists(Host("letter.txt")));

    messages_ = {};
    EXPECT_EQ(RunDialog("sealed.exe", [](StubDialog& d) { TypeAndPress(d, "opensesame", "1"); }),
              kResultOk);
    EXPECT_EQ(dialogResult_, QDialog::Accepted);
    EXPECT_EQ(ReadBytes(Host("letter.txt")), "dear ann");
    EXPECT_EQ(messages_.questions.size(), 1u);
    EXPECT_EQ(opener_.opened, std::vector<fs::path>{Host("letter.txt")});
}

TEST_F(DialogTest, HintShowsTheHintAndKeepsTheDialogOpen) {
    for (const auto& [file, hint] : {std::pair{"sealed.exe", std::u16string(u"the usual")},
                                     std::pair{"nohint.exe", std::u16string()}}) {
        SCOPED_TRACE(file);
        messages_ = {};
        bool stillOpen = false;
        RunDialog(file, [&](StubDialog& d) {
            // Button 1008 asks for the hint; the dialog must still be visible afterwards.
            QTest::mouseClick(Control<QPushButton>(d, "1008"), Qt::LeftButton);
            stillOpen = d.isVisible();
            // Cancel then closes it, so the result is Rejected.
            QTest::mouseClick(Control<QPushButton>(d, "2"), Qt::LeftButton);
        });
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(dialogResult_, QDialog::Rejected);
        EXPECT_EQ(messages_.hints, std::vector<std::u16string>{hint + std::u16string(56, u' ')});
        // language_ is still English here, so the caption is the English text.
        EXPECT_EQ(messages_.hintCaptions, std::vector<std::u16string>{u"Password hint"});
    }
    EXPECT_FALSE(fs::exists(Host("letter.txt")));
}

TEST_F(DialogTest, CancelEndsWithoutARequest) {
    EXPECT_EQ(RunDialog("sealed.exe",
                        [](StubDialog& d) {
                            QTest::keyClicks(Control<QLineEdit>(d, "1002"), "opensesame");
                            QTest::mouseClick(Control<QPushButton>(d, "2"), Qt::LeftButton);
                        }),
              StubDialog::kNoRequest);
    EXPECT_EQ(dialogResult_, QDialog::Rejected);
    EXPECT_TRUE(messages_.warnings.empty());
    EXPECT_FALSE(fs::exists(Host("letter.txt")));
}

TEST_F(DialogTest, ControlsCarryTheTextsOfTheUsersLanguage) {
    struct Case {
        uint16_t langId;
        int32_t language;
    } const cases[] = {{1042, kKorean}, {1046, kEnglish}, {1031, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.langId);
        // LanguageIndexOf maps 1042 to Korean, 1031 to index 5, and 1046, which is not listed, to
        // English.
        language_ = LanguageIndexOf(c.langId);
        EXPECT_EQ(language_, c.language);
        RunDialog("sealed.exe", [&](StubDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Tarvos");
            EXPECT_EQ(Of(Control<QLabel>(d, "1003")->text()),
                      StubText(TextId::kHeading, c.language));
            EXPECT_TRUE(Control<QLabel>(d, "1003")->font().bold());
            EXPECT_EQ(Of(Control<QLabel>(d, "1006")->text()),
                      StubText(TextId::kPasswordPrompt, c.language));
            EXPECT_EQ(Of(Control<QLabel>(d, "1007")->text()), StubText(TextId::kNote, c.language));
            EXPECT_EQ(Of(Control<QPushButton>(d, "1")->text()), StubText(TextId::kOk, c.language));
            EXPECT_EQ(Of(Control<QPushButton>(d, "2")->text()),
                      StubText(TextId::kCancel, c.language));
            EXPECT_EQ(Of(Control<QPushButton>(d, "1008")->text()),
                      StubText(TextId::kHint, c.language));
            EXPECT_EQ(Control<QLineEdit>(d, "1002")->maxLength(), 12);
            EXPECT_EQ(Control<QLineEdit>(d, "1002")->echoMode(), QLineEdit::Password);
            EXPECT_EQ(d.palette().color(QPalette::Window), QColor(Qt::black));
            EXPECT_EQ(Control<QLabel>(d, "1003")->palette().color(QPalette::WindowText),
                      QColor(Qt::white));
            // These three controls only have to exist.
            for (const char* id : {"1000", "1004", "1005"})
                Control<QWidget>(d, id);
            // Clicking 1000 opens the site once per case, which makes three in all.
            QTest::mouseClick(Control<QPushButton>(d, "1000"), Qt::LeftButton);
            d.reject();
        });
    }
    EXPECT_EQ(siteOpened_, 3);
}

TEST_F(DialogTest, SecondInstanceOfTheProgramEndsAtOnceWithOne) {
    // The test keeps the first instance's claim alive while the program runs.
    const auto first = SingleInstance::Claim();
    ASSERT_TRUE(first);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tarvos::testing::ChildProgram second(SEALSTUB_PROGRAM, {Host("sealed.exe").string()},
                                         root_.root());
    // Finding the claim taken, the second instance ends with exit code 1 within the time limit.
    EXPECT_EQ(second.Finish(std::chrono::seconds(20)), 1);
}

}  // namespace
}  // namespace tarvos::sealstub::test
