// The user's language: locale to language identifier, identifier to index and code, and the help
// and language files of the installation folder.

#include "languages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostenv_fixture.h"

namespace tarvos::hostenv_tests {
namespace {

// Each locale is set as LANG alone. The region is ignored for most languages (de_CH and de_DE are
// both 5), but Chinese splits by region (TW 2, CN 3), and both Norwegian forms give 11. Unknown, C
// and empty locales fall back to index 0, "EN".
TEST(Languages, LocalesMapToTheSuitesLanguages) {
    struct Case {
        const char* locale;
        int32_t index;
        const char16_t* code;
    };
    const Case cases[] = {
        {"de_CH.UTF-8", 5, u"DE"},
        {"de_DE", 5, u"DE"},
        {"es_AR.UTF-8", 6, u"ES"},
        {"es_ES@euro", 6, u"ES"},
        {"zh_TW.Big5", 2, u"TC"},
        {"zh_CN.GB2312", 3, u"SC"},
        {"pt_BR", 8, u"PT"},
        {"pt_PT", 8, u"PT"},
        {"nb_NO", 11, u"NO"},
        {"nn_NO", 11, u"NO"},
        {"nl_BE", 7, u"DU"},
        {"ja_JP.eucJP", 10, u"JP"},
        {"sl_SI", 27, u"SL"},
        {"sv_FI", 9, u"SV"},
        {"fr_CA", 4, u"FR"},
        {"it", 1, u"IT"},
        {"ko_KR", 0, u"EN"},
        {"C", 0, u"EN"},
        {"", 0, u"EN"},
        {"en_GB.UTF-8", 0, u"EN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The guard clears LC_ALL, LC_MESSAGES and LANG first, so only this case's LANG decides.
        // Its destructor restores them before the next case.
        LocaleGuard guard(c.locale);
        EXPECT_EQ(HT_GetUserDefaultLang(), c.index);
        // Three units: two code letters and the terminator.
        char16_t wide[3] = {};
        EXPECT_EQ(HT_GetUserDefaultLangStringW(wide), HT_OK);
        EXPECT_EQ(std::u16string(wide), c.code);
        char ansi[3] = {};
        EXPECT_EQ(HT_GetUserDefaultLangStringA(ansi), HT_OK);
        EXPECT_EQ(std::string(ansi), Narrow(c.code));
    }
}

TEST(Languages, LcAllComesBeforeLang) {
    // LC_ALL French must win over LANG German, giving 4 rather than 5.
    LocaleGuard guard("de_DE.UTF-8", "fr_FR.UTF-8");
    EXPECT_EQ(HT_GetUserDefaultLang(), 4);
}

TEST(Languages, IdentifiersMapToIndexes) {
    struct Case {
        uint16_t langId;
        int32_t index;
    };
    // Identifiers with no entry of their own, such as 21514, 2059 and 0, come out as index 0, the
    // same as English.
    const Case cases[] = {
        {1033, 0},  {2057, 0},  {1040, 1},  {2064, 1},  {1028, 2},  {3076, 2},  {4100, 2},
        {2052, 3},  {5124, 3},  {1036, 4},  {6156, 4},  {1031, 5},  {5127, 5},  {1034, 6},
        {2058, 6},  {3082, 6},  {20490, 6}, {21514, 0}, {2059, 0},  {1043, 7},  {2067, 7},
        {1046, 8},  {2070, 8},  {1053, 9},  {2077, 9},  {1041, 10}, {1044, 11}, {2068, 11},
        {1035, 12}, {1045, 13}, {1049, 14}, {1029, 15}, {1038, 16}, {1055, 17}, {1032, 18},
        {1030, 19}, {1026, 20}, {1061, 21}, {1050, 22}, {1063, 23}, {1062, 24}, {1048, 25},
        {1051, 26}, {1060, 27}, {0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostenv::LanguageIndexOf(c.langId), c.index) << c.langId;
    }
    // The valid indexes run from 0 to 27; 28 and -1 both fall back to "EN".
    EXPECT_EQ(hostenv::LanguageCode(28), u"EN");
    EXPECT_EQ(hostenv::LanguageCode(-1), u"EN");
    EXPECT_EQ(hostenv::LanguageCode(17), u"TU");
}

TEST(Languages, TheDefaultLanguageIndexIsKept) {
    EXPECT_EQ(HT_SetSVXDefaultLanguage(5), HT_OK);
    EXPECT_EQ(hostenv::StoredLanguageIndex(), 5);
    // The stored index outlives the test, so it is set back to 0 for the tests that follow in the
    // same process.
    EXPECT_EQ(HT_SetSVXDefaultLanguage(0), HT_OK);
}

// Files are looked up as trvFP_<code> under help with .chm and under locale with .ini. A German
// user with neither file gets 0 for both checks.
TEST_F(HostEnvTest, HelpAndLanguageFilesAreFoundForTheUsersLanguageOrTheGivenOne) {
    LocaleGuard guard("de_DE.UTF-8");
    EXPECT_EQ(HT_IsHelpFileExists(), 0);
    EXPECT_EQ(HT_IsLangINIFileExists(), 0);

    testing::WriteFileBytes(ProductFolder() / "help" / "trvFP_FR.chm", "help");
    testing::WriteFileBytes(ProductFolder() / "locale" / "trvFP_FR.ini", "texts");
    EXPECT_EQ(HT_IsHelpFileExists(), 0);
    EXPECT_EQ(HT_IsHelpFileExistsEX(4), 1);  // falls back to French
    EXPECT_EQ(HT_IsHelpFileExistsEX(1), 0);
    EXPECT_EQ(HT_IsLangINIFileExistsEX(4), 1);
    // 99 lies outside 0 to 27 and so looks up the "EN" files, which do not exist.
    EXPECT_EQ(HT_IsLangINIFileExistsEX(99), 0);  // "EN"

    testing::WriteFileBytes(ProductFolder() / "help" / "trvFP_DE.chm", "hilfe");
    EXPECT_EQ(HT_IsHelpFileExists(), 1);
    EXPECT_EQ(HT_IsHelpFileExistsEX(1), 1);
    EXPECT_EQ(HT_IsLangINIFileExists(), 0);  // a help file is no language file
}

// Under the C locale the user is "EN". Once the user's sSystemDir is deleted, both checks give 0
// even though the help file is still on disk.
TEST_F(HostEnvTest, WithoutAnInstallationFolderNoFileExists) {
    LocaleGuard guard("C");
    testing::WriteFileBytes(ProductFolder() / "help" / "trvFP_EN.chm", "help");
    EXPECT_EQ(HT_IsHelpFileExists(), 1);
    DeleteValue(registry::Root::kCurrentUser, kSuiteKey, u"sSystemDir");
    EXPECT_EQ(HT_IsHelpFileExists(), 0);
    EXPECT_EQ(HT_IsHelpFileExistsEX(0), 0);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
