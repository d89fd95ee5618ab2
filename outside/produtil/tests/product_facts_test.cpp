/*
 * Tests what ProductUtility reports about the product on the fake machine. That covers names and
 * version, the language chosen from the user setting, the machine setting or the locale, the
 * reboot-pending check keyed by the kernel's boot id, and set-up readiness for the caller's
 * account and for others.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/accounts.h"
#include "platform/text.h"
#include "produtil/product_utility.h"
#include "produtil/win_account_info_utility.h"
#include "test_support.h"

namespace produtil_tests {
namespace {

using tarvos::testing::WriteFileBytes;

class ProductFacts : public ::testing::Test {
protected:
    ProductMachine machine_;
};

TEST_F(ProductFacts, NamesAndVersion) {
    EXPECT_EQ(ProductUtility::GetName(0, false), u"Tarvos");
    EXPECT_EQ(ProductUtility::GetName(1, false), u"Qarnco");
    EXPECT_EQ(ProductUtility::GetName(2, false), u"Vinterra");
    // An index with no name gives an empty string. With no Version setting the version is empty
    // too, and the versioned name is the bare name.
    EXPECT_EQ(ProductUtility::GetName(9, false), u"");
    EXPECT_EQ(ProductUtility::GetVersion(), u"");
    EXPECT_EQ(ProductUtility::GetName(0, true), u"Tarvos");

    machine_.SetMachineString(u"Version", u"4.0.14.19");
    EXPECT_EQ(ProductUtility::GetVersion(), u"4.0.14.19");
    EXPECT_EQ(ProductUtility::GetName(0, true), u"Tarvos 4.0.14.19");
    EXPECT_EQ(ProductUtility::GetPBAState(), 0);
}

TEST_F(ProductFacts, LanguageFromSettingsAndLocale) {
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* machine;
        std::u16string_view expected;
    };
    // The locale's language picks a language file only when that file is installed. A machine
    // setting is used when the locale names no language, and a setting that is no language name
    // falls back to English.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, u"English"},
        {nullptr, "de_DE.UTF-8", nullptr, u"German"},
        {nullptr, "fr_CA", nullptr, u"French"},
        {nullptr, "zh_TW.UTF-8", nullptr, u"ChineseTraditional"},
        {nullptr, "zh_CN.UTF-8", nullptr, u"ChineseSimplified"},
        {"fr_FR.UTF-8", "de_DE.UTF-8", nullptr, u"French"},  // LC_ALL comes first
        {nullptr, "C.UTF-8", "German", u"German"},           // no language: the machine's
        {nullptr, "POSIX", nullptr, u"English"},
        {nullptr, "it_IT.UTF-8", nullptr, u"English"},  // Italian.lng is not installed
        {nullptr, nullptr, "../../etc", u"English"},    // not a language name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang ? c.lang : "-") + " / " + (c.lcAll ? c.lcAll : "-"));
        // A fresh machine per case, so no setting of an earlier case leaks in.
        ProductMachine fresh;  // a new root, so the machine setting starts empty
        for (const char* language :
             {"German", "French", "ChineseTraditional", "ChineseSimplified"}) {
            WriteFileBytes(fresh.productHost() / "Language" / (std::string(language) + ".lng"),
                           "Greeting=x\n");
        }
        if (c.lcAll) ::setenv("LC_ALL", c.lcAll, 1);
        if (c.lang) ::setenv("LANG", c.lang, 1);
        if (c.machine) fresh.root().WriteMachineSetting("language", c.machine);
        EXPECT_EQ(ProductUtility::GetUserDefaultLang(), c.expected);
        ::unsetenv("LC_ALL");
        ::unsetenv("LANG");
    }
}

TEST_F(ProductFacts, UserSettingOverridesTheLocale) {
    WriteFileBytes(machine_.productHost() / "Language" / "French.lng", "Greeting=Bonjour\n");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    machine_.SetUserString(u"Language", u"French");
    EXPECT_EQ(ProductUtility::GetUserDefaultLang(), u"French");
}

TEST_F(ProductFacts, RebootPendingOnlyDuringTheInstallersBoot) {
    // With no recorded boot id the result is true. This boot's own id makes it false for either
    // argument, and any other id makes it true again.
    EXPECT_TRUE(ProductUtility::IsReBootAfterInstall(false));
    std::string bootId;
    std::getline(std::ifstream("/proc/sys/kernel/random/boot_id"), bootId);
    ASSERT_FALSE(bootId.empty());
    machine_.SetMachineString(u"RebootPendingBootId", tarvos::platform::Utf8ToWide(bootId));
    EXPECT_FALSE(ProductUtility::IsReBootAfterInstall(false));
    EXPECT_FALSE(ProductUtility::IsReBootAfterInstall(true));
    machine_.SetMachineString(u"RebootPendingBootId", u"00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(ProductUtility::IsReBootAfterInstall(false));
}

TEST_F(ProductFacts, ReadyOnlyAfterSetup) {
    const std::u16string self = WinAccountInfoUtility::GetCurrentAccountSID();
    // false, true and 0 all take the int overload, which ignores its flag and reads the caller's
    // own HKCU.
    EXPECT_EQ(ProductUtility::IsReady(false), ProductUtility::kSetupNotRun);
    EXPECT_EQ(ProductUtility::IsReady(self), ProductUtility::kSetupNotRun);
    // Initial creates the folders but does not mark set-up done.
    EXPECT_TRUE(ProductUtility::Initial());
    EXPECT_EQ(ProductUtility::IsReady(true), ProductUtility::kSetupNotRun);
    EXPECT_TRUE(ProductUtility::DoSetup());
    EXPECT_EQ(ProductUtility::IsReady(false), ProductUtility::kReady);
    EXPECT_EQ(ProductUtility::IsReady(true), ProductUtility::kReady);
    EXPECT_EQ(ProductUtility::IsReady(self), ProductUtility::kReady);
    EXPECT_EQ(ProductUtility::IsReady(self.c_str()), ProductUtility::kReady);
    EXPECT_EQ(ProductUtility::IsReady(0), ProductUtility::kReady);
}

TEST_F(ProductFacts, ReadinessOfOtherAccounts) {
    // An unknown SID and a malformed one both give kNotUsable.
    EXPECT_EQ(ProductUtility::IsReady(u"S-1-5-21-1-2-3-77777"), ProductUtility::kNotUsable);
    EXPECT_EQ(ProductUtility::IsReady(u"not a sid"), ProductUtility::kNotUsable);
    ASSERT_TRUE(ProductUtility::DoSetup());

    const tarvos::testing::TemporaryAccount other;
    ASSERT_ACCOUNT_MADE(other);
    // Opens the root so the other account's child process can reach the machine.
    std::filesystem::permissions(machine_.root().root(), std::filesystem::perms(0755));
    // Set-up of one account says nothing about another.
    EXPECT_EQ(ProductUtility::IsReady(SidOf(other)), ProductUtility::kSetupNotRun);
    const int childResult =
        RunInChild([] { return ProductUtility::DoSetup() ? 0 : 1; }, AsOtherAccount(other));
    ASSERT_EQ(childResult, 0);
    EXPECT_EQ(ProductUtility::IsReady(SidOf(other)), ProductUtility::kReady);
}

}  // namespace
}  // namespace produtil_tests
