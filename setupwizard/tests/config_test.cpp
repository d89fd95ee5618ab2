/*
 * Tests the reader of the wizard's key=value configuration and the pruning of pages it reads.
 * Pages builds complete page entries for a range of numbers. The table test writes each case into
 * one file of a temporary machine root, reads it back through its Windows form of the path, and
 * counts before checks, pages and finish actions. The other tests check that names and procedures
 * are kept as written, that a missing file gives no value, and that DropUnavailablePages removes a
 * page whose required file is absent from the folder it is given.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/temp_machine_root.h"
#include "wizard_config.h"

namespace tarvos::setupwizard {
namespace {

// Five lines per number: Pages(2, 3) gives P2Name=Step2 through P3SaveProc=Save, ten lines in all,
// and first > last gives empty text.
std::string Pages(int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) {
        const std::string p = "P" + std::to_string(n);
        text += p + "Name=Step" + std::to_string(n) + "\n" + p + "Module=Page.dll\n" + p +
                "ShowProc=Show\n" + p + "CheckProc=Check\n" + p + "SaveProc=Save\n";
    }
    return text;
}

TEST(WizardConfigTest, ReadsEachKindUpToItsFirstGap) {
    struct Case {
        const char* what;
        std::string text;
        size_t checks, pages, finishes;
    };
    // Each kind is read from number 1 onward and stops at the first missing or incomplete entry:
    // P1 and P3 give one page, an empty P1Name gives none even though P2 is complete, twelve pages
    // give ten, and B1 without B1Proc gives no checks.
    const Case cases[] = {
        {"all kinds",
         "B1Module=a.dll\nB1Proc=A\nB2Module=b.dll\nB2Proc=B\n" + Pages(1, 2) +
             "F1Module=f.dll\nF1Proc=F\n",
         2, 2, 1},
        {"a gap ends the pages", Pages(1, 1) + Pages(3, 3), 0, 1, 0},
        {"an empty name ends the pages", "P1Name=\n" + Pages(2, 2), 0, 0, 0},
        {"at most ten", Pages(1, 12), 0, 10, 0},
        {"a check without procedure ends the checks", "B1Module=a.dll\nB2Module=b.dll\nB2Proc=B\n",
         0, 0, 0},
        {"nothing", "# empty\n", 0, 0, 0},
    };
    // One root serves all cases; each case overwrites the same file, so nothing is carried over
    // from the case before.
    testing::TempMachineRoot root;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::WriteFileBytes(root.work() / "SetupWizardConfig.xml", c.text);
        // The file is written through the host path work() but read through the Windows-style path
        // from workWin().
        const auto config = ReadWizardConfig(root.workWin() + u"\\SetupWizardConfig.xml");
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->beforeChecks.size(), c.checks);
        EXPECT_EQ(config->pages.size(), c.pages);
        EXPECT_EQ(config->finishActions.size(), c.finishes);
    }
}

TEST(WizardConfigTest, KeepsNamesAndProcedures) {
    testing::TempMachineRoot root;
    testing::WriteFileBytes(root.work() / "c.xml",
                            "B1Module=Check.dll\nB1Proc=Before\n" + Pages(1, 1));
    const auto config = ReadWizardConfig(root.workWin() + u"\\c.xml");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->beforeChecks[0].module, u"Check.dll");
    EXPECT_EQ(config->beforeChecks[0].proc, "Before");
    const WizardPage& page = config->pages[0];
    EXPECT_EQ(page.nameKey, u"Step1");
    EXPECT_EQ(page.module, u"Page.dll");
    EXPECT_EQ(page.showProc, "Show");
    EXPECT_EQ(page.checkProc, "Check");
    EXPECT_EQ(page.saveProc, "Save");
    // A missing file gives no value at all rather than an empty configuration.
    EXPECT_FALSE(ReadWizardConfig(root.workWin() + u"\\missing.xml").has_value());
}

TEST(WizardConfigTest, LeavesOutPagesWhoseRequiredFileIsMissing) {
    testing::TempMachineRoot root;
    testing::WriteFileBytes(root.work() / "c.xml", Pages(1, 3) +
                                                       "P1Requires=Vendor.dll\n"
                                                       "P3Requires=Missing.dll\n");
    // Only Vendor.dll exists, so P1 keeps its page, P2 has no requirement and stays, and P3 is
    // dropped.
    testing::WriteFileBytes(root.work() / "Vendor.dll", "library");
    auto config = ReadWizardConfig(root.workWin() + u"\\c.xml");
    ASSERT_TRUE(config.has_value());
    // The required files are looked up in the folder passed here, root.work().
    DropUnavailablePages(*config, root.work());
    ASSERT_EQ(config->pages.size(), 2u);
    EXPECT_EQ(config->pages[0].nameKey, u"Step1");
    EXPECT_EQ(config->pages[1].nameKey, u"Step2");
}

}  // namespace
}  // namespace tarvos::setupwizard
