// The help and web entry points, through a recording desktop handler; the version text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "aboutpane/aboutpane.h"
#include "aboutpane_fixture.h"

namespace tarvos::aboutpane::test {
namespace {

TEST_F(AboutPaneTest, EachEntryOpensItsPage) {
    // Each handler runs on its own, so the order of the record is any; one call at a time.
    EXPECT_TRUE(OpenHelp());
    // Help resolves to a file URL inside the installed product folder, with the topic as the
    // fragment.
    EXPECT_EQ(Opened(1), std::vector<std::string>{"file://" + std::string(TARVOS_PRODUCT_FOLDER) +
                                                  "/help/Tarvos.html#Overview"});
    OnlineSupport();
    EXPECT_EQ(Opened(2).back(), "https://www.qarnco.com/tarvos/support/");
    WhatIsNew_Console();
    const std::string whatsNew = Opened(3).back();
    EXPECT_EQ(WhatIsNew_TSR(), 0);
    // Both what's-new exports share page 702, so the two recorded entries must match.
    EXPECT_EQ(Opened(4).back(), whatsNew) << "both what's-new entries open one page";
    EXPECT_NE(whatsNew, "https://www.qarnco.com/tarvos/support/");
    LiveUpdate();
    const auto opened = Opened(5);
    ASSERT_EQ(opened.size(), 5u);
    // The update check only requires the product family's name to appear in what was opened.
    EXPECT_NE(opened[4].find("Vinterra"), std::string::npos) << opened[4];
}

TEST_F(AboutPaneTest, PagesFollowTheProductsSettings) {
    // The support page (102) is read from a setting with the page number in its name, and that
    // setting overrides the built-in address.
    SetMachineString(u"LandPage102", u"https://support.example.org/tarvos");
    OnlineSupport();
    EXPECT_EQ(Opened(1), std::vector<std::string>{"https://support.example.org/tarvos"});
}

// Every topic the suite opens has its section, and every link of the guide leads to a page.
TEST(UserGuide, TopicsAndLinksLeadSomewhere) {
    const std::filesystem::path help = std::filesystem::path(TARVOS_PRODUCT_FOLDER) / "help";
    std::ifstream in(help / "Tarvos.html");
    const std::string index((std::istreambuf_iterator<char>(in)), {});
    for (const char* topic :
         {"Overview", "Console", "Install", "FirstRun", "Files", "SelfDecrypting", "Coffer",
          "Fingerprint", "CommandLine", "Troubleshooting"}) {
        // Each topic the suite opens must appear as an id attribute in the index.
        EXPECT_NE(index.find(std::string("id=\"") + topic + "\""), std::string::npos) << topic;
    }
    // An href containing # doesn't match at all, because the run must end at the closing quote. So
    // only links without a fragment are checked, as paths relative to the help folder.
    const std::regex link("href=\"([^\"#]+)\"");
    for (const auto& entry : std::filesystem::directory_iterator(help)) {
        std::ifstream page(entry.path());
        const std::string text((std::istreambuf_iterator<char>(page)), {});
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            EXPECT_TRUE(std::filesystem::exists(help / (*it)[1].str()))
                << entry.path().filename() << " links to " << (*it)[1];
        }
    }
}

TEST(AboutVersion, AnEmptyVersionGivesTheBuiltInOne) {
    EXPECT_EQ(CAboutMainView::VersionText(u""), u"4.0.14.19 ID1213");
    EXPECT_EQ(CAboutMainView::VersionText(u"5.1.2"), u"5.1.2");
    // A 300-character version is cut to the 259-character limit.
    EXPECT_EQ(CAboutMainView::VersionText(std::u16string(300, u'9')).size(), 259u);
}

TEST(WhatIsNewTitle, WithoutUiApplicationNothingIsCopied) {
    // This process never makes a UI application, so the early return must leave the buffer as it
    // was.
    char16_t buffer[260] = u"untouched";
    EXPECT_EQ(WhatIsNew_TSR_Title(buffer, 260), 0);
    EXPECT_EQ(std::u16string_view(buffer), u"untouched");
    EXPECT_EQ(WhatIsNew_TSR_Title(nullptr, 260), 0);
}

}  // namespace
}  // namespace tarvos::aboutpane::test
