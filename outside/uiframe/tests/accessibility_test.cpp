// What accessibility clients and the window checks read of a frame: names from language keys and
// labels, SVG pictures in the palette's colours, clipped text, contrast, the colour schemes.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <map>

#include "recording_window.h"
#include "ui_fixture.h"
#include "uiframe/color_scheme.h"
#include "uiframe/frame_mgr.h"
#include "uiframe/test_driver.h"
#include "uiframe/widget_driver.h"

namespace uiframe::test {
namespace {

// Style bits passed unchanged to each DoModal in this file.
constexpr uint32_t kDialogStyle = 0x00CA0000;

// The one frame these tests show. lbl_Name is the label of ed_Name, and btn_Go and img_Dot take
// their names from language keys, No_Such_Key being absent from the language. lbl_Long and
// btn_Narrow are too narrow for their texts, while lbl_Fits is wide enough.
const std::string kLayout = R"(<?xml version="1.0"?>
<FrameLayout version="1">
  <Frame name="People" width="300" height="200">
    <Label name="lbl_Name" x="10" y="10" width="80" height="24" text="&amp;Name:"/>
    <Edit name="ed_Name" x="100" y="10" width="150" height="24" label="lbl_Name"/>
    <Button name="btn_Go" x="10" y="40" width="40" height="28" image="dot.svg"
            accessibleKey="Btn_Hint"/>
    <Picture name="img_Dot" x="60" y="40" width="16" height="16" image="dot.svg"
             accessibleKey="No_Such_Key"/>
    <Label name="lbl_Long" x="10" y="80" width="30" height="24"
           text="A text far too long for its place"/>
    <Button name="btn_Narrow" x="10" y="110" width="20" height="28" text="Continue"/>
    <Label name="lbl_Fits" x="10" y="150" width="280" height="24" text="Fits"/>
  </Frame>
</FrameLayout>
)";

class AccessibilityTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Writes dot.svg, an 8 by 8 red square, into the images folder the frame's pictures are
        // taken from.
        std::filesystem::create_directories(root_.driveC() / "ui/Layout/Images");
        tarvos::testing::WriteFileBytes(
            root_.driveC() / "ui/Layout/Images/dot.svg",
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8">)"
            R"(<rect width="8" height="8" fill="#f00"/></svg>)");
        // Loads the layout and language for every test; if this fails, LastError tells why and the
        // test stops here.
        ASSERT_TRUE(CFrameMgr::LoadFile(WriteLayout("People.XML", kLayout), kLanguagePath))
            << CFrameMgr::LastError();
    }
    void TearDown() override {
        // Puts the light scheme back so that a test which switched to dark leaves no trace on the
        // next one.
        ApplyColorScheme(ColorScheme::kLight);
        UiTest::TearDown();
    }

    // Runs the frame and the step inside it.
    void Run(const std::function<void(QWidget*)>& step) {
        RecordingWindow window;
        WindowScript script;
        // The step runs while People is shown, and then the dialog is ended so DoModal returns;
        // finished() reports whether the step ran at all.
        script.Then("People", [&](QWidget* shown) {
            step(shown);
            window.EndDialog(0);
        });
        window.DoModal(u"People", nullptr, nullptr, nullptr, kDialogStyle);
        EXPECT_TRUE(script.finished());
    }

    // Keyed by control id so tests can index controls by name; if an id repeats, the last entry
    // wins.
    static std::map<QString, ControlInfo> ControlsOf(QWidget* window) {
        std::map<QString, ControlInfo> controls;
        for (const ControlInfo& info : WidgetDriver::Controls(window))
            controls[info.id] = info;
        return controls;
    }
};

TEST_F(AccessibilityTest, NamesComeFromLanguageKeysAndLabelsAndFollowTheLabelsText) {
    Run([&](QWidget* shown) {
        auto controls = ControlsOf(shown);
        // The edit takes its label's text as its name, with the & mnemonic marker dropped.
        EXPECT_EQ(controls["ed_Name"].name, "Name:");
        EXPECT_EQ(controls["ed_Name"].role, "edit");
        // Btn_Hint gives "Hint" in the loaded language, the same key
        // LanguageTextsNeedTheUiApplication in frame_test.cpp checks.
        EXPECT_EQ(controls["btn_Go"].name, "Hint");
        // A key the language lacks gives no name: the window checks catch that.
        EXPECT_EQ(controls["img_Dot"].name, "");
        EXPECT_EQ(controls["img_Dot"].role, "picture");
        EXPECT_TRUE(controls["ed_Name"].focusable);
        EXPECT_FALSE(controls["lbl_Name"].focusable);
        // The label is also wired as the edit's buddy, so its mnemonic moves focus to the edit.
        EXPECT_EQ(qobject_cast<QLabel*>(WidgetDriver::FindControl(shown, "lbl_Name"))->buddy(),
                  WidgetDriver::FindControl(shown, "ed_Name"));
    });
    // A second run outside Run, so the label can be renamed through the window while it shows and
    // the edit's name read afterwards.
    RecordingWindow window;
    WindowScript script;
    QString renamed;
    script.Then("People", [&](QWidget* shown) {
        window.SetText(u"lbl_Name", u"&Surname:");
        // Read straight after SetText with no event pass in between, so the name must follow the
        // label at once.
        renamed = ControlsOf(shown)["ed_Name"].name;
        window.EndDialog(0);
    });
    window.DoModal(u"People", nullptr, nullptr, nullptr, kDialogStyle);
    EXPECT_EQ(renamed, "Surname:");
}

TEST_F(AccessibilityTest, SvgPicturesAreDrawnInThePalettesTextColourOfEachScheme) {
    Run([&](QWidget* shown) {
        auto* picture = qobject_cast<QLabel*>(WidgetDriver::FindControl(shown, "img_Dot"));
        ASSERT_NE(picture, nullptr);
        auto centre = [&] {
            // Taken anew on each call, so the picture after each scheme change is what gets read.
            QImage image = picture->pixmap().toImage();
            return image.pixelColor(image.width() / 2, image.height() / 2);
        };
        for (ColorScheme scheme : {ColorScheme::kDark, ColorScheme::kLight}) {
            ApplyColorScheme(scheme);
            // Lets the scheme change reach the widgets before the picture is read.
            QApplication::processEvents();
            // The drawing's own red is gone: it takes the scheme's text colour.
            EXPECT_EQ(centre(), SchemePalette(scheme).color(QPalette::WindowText));
        }
        // The button showing the same SVG gets a non-empty icon.
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(WidgetDriver::FindControl(shown, "btn_Go"))
                         ->icon()
                         .isNull());
    });
}

// A picture set at run time replaces the one before, also when the control is later disabled.
TEST_F(AccessibilityTest, ASvgPictureSetLaterReplacesTheLayoutsOwn) {
    // half.svg fills only the left half of its 8 by 8 view, so pixels taken left and right tell it
    // apart from dot.svg.
    tarvos::testing::WriteFileBytes(root_.driveC() / "ui/Layout/Images/half.svg",
                                    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8">)"
                                    R"(<rect width="4" height="8" fill="#f00"/></svg>)");
    RecordingWindow window;
    WindowScript script;
    QColor right, left;
    script.Then("People", [&](QWidget* shown) {
        EXPECT_TRUE(window.SetImage(u"img_Dot", u"C:\\ui\\Layout\\Images\\half.svg"));
        // Disabling after the change must keep the new picture and not bring back the layout's
        // own.
        window.EnableControl(u"img_Dot", false);
        QApplication::processEvents();
        auto* picture = qobject_cast<QLabel*>(WidgetDriver::FindControl(shown, "img_Dot"));
        const QImage image = picture->pixmap().toImage();
        // A quarter and three quarters of the width fall in the filled and the empty half, so left
        // must be opaque and right fully transparent.
        left = image.pixelColor(image.width() / 4, image.height() / 2);
        right = image.pixelColor(image.width() * 3 / 4, image.height() / 2);
        window.EndDialog(0);
    });
    window.DoModal(u"People", nullptr, nullptr, nullptr, kDialogStyle);
    EXPECT_EQ(left.alpha(), 255);
    EXPECT_EQ(right.alpha(), 0);
}

TEST_F(AccessibilityTest, ClippedTextAndLowContrastAreFound) {
    Run([&](QWidget* shown) {
        // Both controls narrower than their texts are reported, in layout order; lbl_Fits at 280
        // wide is not.
        EXPECT_EQ(WidgetDriver::ClippedControls(shown), QStringList({"lbl_Long", "btn_Narrow"}));
        QWidget* faint = WidgetDriver::FindControl(shown, "lbl_Fits");
        QPalette palette = faint->palette();
        // Gives lbl_Fits alone a grey text colour; every other control must stay at 4.5 or more in
        // both schemes.
        palette.setColor(QPalette::WindowText, QColor(0x9a, 0x9a, 0x9a));
        faint->setPalette(palette);
        for (ColorScheme scheme : {ColorScheme::kLight, ColorScheme::kDark}) {
            ApplyColorScheme(scheme);
            QApplication::processEvents();
            for (const ControlContrast& contrast : WidgetDriver::Contrast(shown)) {
                SCOPED_TRACE(contrast.id.toStdString());
                // Grey on the light window is faint; on the dark one it stands out enough.
                bool low = contrast.id == "lbl_Fits" && scheme == ColorScheme::kLight;
                // 4.5 is the threshold for ordinary text; the failure message shows the ratio that
                // missed it.
                EXPECT_EQ(contrast.ratio < 4.5, low) << contrast.ratio;
            }
        }
    });
}

// The ratio is the same whichever colour comes first: 21 for black against white and 1 for two
// equal colours.
TEST(ContrastRatio, RunsFromOneToTwentyOne) {
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(QColor(0x77, 0x77, 0x77), QColor(0x77, 0x77, 0x77)), 1.0);
    // The threshold of ordinary text: #767676 on white just passes.
    EXPECT_GT(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.5);
    // #787878 falls just below, so the threshold lies between these two greys.
    EXPECT_LT(ContrastRatio(QColor(0x78, 0x78, 0x78), Qt::white), 4.5);
}

}  // namespace
}  // namespace uiframe::test
