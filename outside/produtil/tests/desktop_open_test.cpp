/*
 * Tests which addresses CFeatureInfo and ProductUtility hand to the desktop handler.
 * RecordingDesktopOpener stands in for that handler and records each request, which the tests
 * collect with Opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "produtil/feature_info.h"
#include "produtil/product_utility.h"
#include "test_support.h"
#include "testing/desktop_opener.h"

namespace produtil_tests {
namespace {

namespace fs = std::filesystem;
using tarvos::testing::WriteFileBytes;

// A desktop handler that records what it was asked to open.
class RecordingOpener : public ::testing::Test {
protected:
    // Returns the addresses recorded so far, after waiting for count of them.
    std::vector<std::string> Opened(size_t count) const { return opener_.Opened(count); }

    ProductMachine machine_;
    tarvos::testing::RecordingDesktopOpener opener_{machine_.root()};
};

TEST_F(RecordingOpener, PagesOpenTheirAddresses) {
    EXPECT_EQ(CFeatureInfo::PageAddress(101), "https://www.qarnco.com/tarvos/");
    // Page 103 has no built-in address and no setting, so it gives nullopt.
    EXPECT_EQ(CFeatureInfo::PageAddress(103), std::nullopt);
    machine_.SetMachineString(u"LandPage102", u"https://support.example.org/tarvos?x=1");
    EXPECT_EQ(CFeatureInfo::PageAddress(102), "https://support.example.org/tarvos?x=1");
    // A setting that would name a program or a local file is not taken.
    for (std::u16string_view bad :
         {u"file:///etc/passwd", u"/usr/bin/xterm", u"https://a.example/ b", u"-e https://x"}) {
        machine_.SetMachineString(u"LandPage702", bad);
        // Each rejected setting falls back to page 702's built-in address.
        EXPECT_EQ(CFeatureInfo::PageAddress(702), "https://www.qarnco.com/tarvos/whatsnew/");
    }
    EXPECT_EQ(CFeatureInfo::UpdateAddress(u"Vinterra"),
              "https://www.qarnco.com/update/?family=Vinterra");
    // A family name with a space or query characters yields no update address.
    EXPECT_EQ(CFeatureInfo::UpdateAddress(u"Vin terra&x=1"), std::nullopt);

    CFeatureInfo feature;
    EXPECT_TRUE(feature.LandPage(102));
    EXPECT_TRUE(feature.LiveUpdate(u"Vinterra"));
    // Page 5 has no address, so LandPage fails and nothing is recorded for it.
    EXPECT_FALSE(feature.LandPage(5));
    // Two handlers run at once: their records may come in either order.
    auto opened = Opened(2);
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://support.example.org/tarvos?x=1",
                                                "https://www.qarnco.com/update/?family=Vinterra"}));
}

TEST_F(RecordingOpener, HelpOpensAtATopic) {
    EXPECT_FALSE(ProductUtility::OpenHelp(u"Console")) << "no help installed";
    WriteFileBytes(machine_.productHost() / "help" / "Tarvos.html", "<html/>");
    WriteFileBytes(machine_.productHost() / "help" / "Tutorial.html", "<html/>");
    // A topic holding '#' or a space is refused, as is an empty topic.
    EXPECT_FALSE(ProductUtility::OpenHelp(u"x#y z"));
    EXPECT_FALSE(ProductUtility::OpenHelp(u""));
    EXPECT_TRUE(ProductUtility::OpenHelp(u"Initial_Wizard"));
    ASSERT_EQ(Opened(1).size(), 1u);
    EXPECT_TRUE(ProductUtility::OpenFlash());
    const auto opened = Opened(2);
    ASSERT_EQ(opened.size(), 2u);
    const std::string help = "file://" + machine_.productHost().string() + "/help/Tarvos.html";
    std::string escaped;
    for (char c : help)
        escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    EXPECT_EQ(opened[0], escaped + "#Initial_Wizard");
    // Only the file name is checked, since the rest is the host's product path.
    EXPECT_EQ(opened[1].substr(opened[1].size() - 14), "/Tutorial.html");
}

}  // namespace
}  // namespace produtil_tests
