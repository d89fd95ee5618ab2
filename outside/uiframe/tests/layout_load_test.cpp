// Loading layouts and language files: malformed files are refused with a reason and leave the
// loaded layout as it was.

#include <gtest/gtest.h>

#include "ui_fixture.h"
#include "uiframe/frame_mgr.h"

namespace uiframe::test {
namespace {

using LayoutLoadTest = UiTest;

// Wraps frame elements in a well-formed version 1 root.
std::string Wrap(const std::string& frames) {
    return "<?xml version=\"1.0\"?>\n<FrameLayout version=\"1\">\n" + frames + "\n</FrameLayout>\n";
}

// A valid frame named A. It is declared twice in one case and loaded on its own in
// ALanguageFolderStandsForTheUsersLanguageFile.
const std::string kGoodFrame =
    "<Frame name=\"A\" width=\"100\" height=\"100\">"
    "<Button name=\"b\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/></Frame>";

// Each case is written to Bad.XML and loaded over the fixture's layout. Its reason must appear as
// a substring of LastError.
TEST_F(LayoutLoadTest, MalformedLayoutsAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::string xml;
        const char* reason;
    };
    // The cases run from parser errors, root and version through control kinds, attributes,
    // geometry, duplicate names and page references to image paths and label targets.
    const Case cases[] = {
        {"not well-formed", "<FrameLayout version=\"1\"><Frame name=\"A\"",
         "Premature end of document"},
        {"another root", "<Layout/>", "root element"},
        {"unknown version", "<FrameLayout version=\"2\"/>", "version"},
        {"unknown control kind",
         Wrap("<Frame name=\"A\" width=\"1\" height=\"1\"><Buton name=\"b\" x=\"0\" y=\"0\" "
              "width=\"1\" height=\"1\"/></Frame>"),
         "unknown control kind Buton"},
        {"unknown attribute", Wrap("<Frame name=\"A\" width=\"1\" height=\"1\" colour=\"red\"/>"),
         "colour"},
        {"missing geometry",
         Wrap("<Frame name=\"A\" width=\"1\" height=\"1\"><Label name=\"l\" x=\"0\" y=\"0\" "
              "width=\"1\"/></Frame>"),
         "height"},
        {"not a number", Wrap("<Frame name=\"A\" width=\"wide\" height=\"1\"/>"), "width"},
        {"negative size", Wrap("<Frame name=\"A\" width=\"-5\" height=\"1\"/>"), "width"},
        {"frame without name", Wrap("<Frame width=\"1\" height=\"1\"/>"), "name"},
        {"frame declared twice", Wrap(kGoodFrame + kGoodFrame), "declared twice"},
        {"control declared twice",
         Wrap("<Frame name=\"A\" width=\"1\" height=\"1\">"
              "<Label name=\"l\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>"
              "<Edit name=\"l\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"/></Frame>"),
         "declared twice"},
        {"page of an unknown frame",
         Wrap("<Frame name=\"A\" width=\"1\" height=\"1\"><Page frame=\"B\" x=\"0\" y=\"0\" "
              "width=\"1\" height=\"1\"/></Frame>"),
         "unknown frame B"},
        {"pages hosting each other",
         Wrap("<Frame name=\"A\" width=\"1\" height=\"1\"><Page frame=\"B\" x=\"0\" y=\"0\" "
              "width=\"1\" height=\"1\"/></Frame>"
              "<Frame name=\"B\" width=\"1\" height=\"1\"><Page frame=\"A\" x=\"0\" y=\"0\" "
              "width=\"1\" height=\"1\"/></Frame>"),
         "inside itself"},
        {"image outside the image folder",
         Wrap("<Frame name=\"A\" width=\"1\" height=\"1\"><Picture name=\"p\" x=\"0\" y=\"0\" "
              "width=\"1\" height=\"1\" image=\"../../etc/x.png\"/></Frame>"),
         "image"},
        {"label naming no label",
         Wrap("<Frame name=\"A\" width=\"1\" height=\"1\">"
              "<Button name=\"b\" x=\"0\" y=\"0\" width=\"1\" height=\"1\"/>"
              "<Edit name=\"e\" x=\"0\" y=\"0\" width=\"1\" height=\"1\" label=\"b\"/></Frame>"),
         "no Label"},
        {"label naming nothing",
         Wrap("<Frame name=\"A\" width=\"1\" height=\"1\">"
              "<Edit name=\"e\" x=\"0\" y=\"0\" width=\"1\" height=\"1\" label=\"x\"/></Frame>"),
         "no Label"},
        {"content after the root", Wrap(kGoodFrame) + "<FrameLayout/>", "Extra content"},
    };
    for (const Case& c : cases) {
        // The case's name is attached to every failure in this iteration.
        SCOPED_TRACE(c.what);
        // The same file is overwritten for every case.
        std::u16string path = WriteLayout("Bad.XML", c.xml);
        EXPECT_FALSE(CFrameMgr::LoadFile(path, kLanguagePath));
        EXPECT_NE(CFrameMgr::LastError().find(c.reason), std::string::npos)
            << CFrameMgr::LastError();
        // The layout loaded before is still the one in use.
        EXPECT_TRUE(CFrameMgr::HasFrame(u"Authentication"));
        EXPECT_FALSE(CFrameMgr::HasFrame(u"A"));
    }
}

TEST_F(LayoutLoadTest, MissingFilesAreRefused) {
    // A missing layout is reported by file name, a missing language file by the word "language".
    EXPECT_FALSE(CFrameMgr::LoadFile(u"C:\\ui\\Layout\\Missing.XML", kLanguagePath));
    EXPECT_NE(CFrameMgr::LastError().find("Missing.XML"), std::string::npos);
    EXPECT_FALSE(CFrameMgr::LoadFile(kLayoutPath, u"C:\\ui\\Language\\Missing.lng"));
    EXPECT_NE(CFrameMgr::LastError().find("language"), std::string::npos);
    // Neither refusal drops the fixture's layout.
    EXPECT_TRUE(CFrameMgr::HasFrame(u"Authentication"));
}

TEST_F(LayoutLoadTest, ALanguageFolderStandsForTheUsersLanguageFile) {
    std::u16string path = WriteLayout("Other.XML", Wrap(kGoodFrame));
    ASSERT_TRUE(CFrameMgr::LoadFile(path, u"C:\\ui\\Language")) << CFrameMgr::LastError();
    EXPECT_TRUE(CFrameMgr::HasFrame(u"A"));
    // A successful load replaces the whole previous layout, so Authentication is gone.
    EXPECT_FALSE(CFrameMgr::HasFrame(u"Authentication"));
    EXPECT_NE(CAgent::GetLangStrByKey(u"Btn_Hint"), nullptr);
    // A successful load leaves LastError empty.
    EXPECT_TRUE(CFrameMgr::LastError().empty());
}

// Without the fixture no XApp instance exists, and LoadFile refuses.
TEST(LayoutLoadWithoutApp, NeedsTheUiApplication) {
    EXPECT_FALSE(CFrameMgr::LoadFile(kLayoutPath, kLanguagePath));
    EXPECT_NE(CFrameMgr::LastError().find("UI application"), std::string::npos);
}

}  // namespace
}  // namespace uiframe::test
