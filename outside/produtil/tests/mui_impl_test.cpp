/*
 * Tests how CMuiImpl loads key=value text files. They cover UTF-8 and UTF-16 input, comments,
 * escapes, the English fallback for translations, configuration files that get no fallback, and
 * missing or refused paths. Files are written under the fake product folder and named to CMuiImpl
 * by their Windows-style paths.
 */
#include "produtil/mui_impl.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace produtil_tests {
namespace {

using tarvos::testing::WriteFileBytes;

class LanguageTexts : public ::testing::Test {
protected:
    // Maps a null result to "<missing>", so that an absent key and an empty text compare
    // differently.
    std::u16string Text(const CMuiImpl& mui, std::u16string_view key) const {
        const char16_t* text = mui.GetLangStrByKey(key);
        return text == nullptr ? u"<missing>" : std::u16string(text);
    }
    ProductMachine machine_;
    std::filesystem::path language_ = machine_.productHost() / "Language";
    std::u16string languageWin_ = u"C:\\Program Files\\Qarnco\\Tarvos\\Language\\";
};

TEST_F(LanguageTexts, FileFormat) {
    WriteFileBytes(language_ / "English.lng",
                   "\xEF\xBB\xBF# comment line\r\n"
                   "  Spaced Key  =  text with spaces  \r\n"
                   "\n"
                   "Lines=first\\nsecond\\tTabbed \\\\ back \\q kept\n"
                   "Equals=a=b\n"
                   "no equals sign here\n"
                   "Empty=\n"
                   "Repeated=old\n"
                   "Repeated=new\n"
                   "Unicode=Grüße 🙂\n"
                   "   # indented comment=not a key\n"
                   "Last=no line feed at the end");
    CMuiImpl mui;
    ASSERT_TRUE(mui.ResetLangFile(languageWin_ + u"English.lng"));
    // Spaces around the key are trimmed, while the text keeps its own.
    EXPECT_EQ(Text(mui, u"Spaced Key"), u"  text with spaces  ");
    EXPECT_EQ(Text(mui, u"Lines"), u"first\nsecond\tTabbed \\ back \\q kept");
    EXPECT_EQ(Text(mui, u"Equals"), u"a=b");
    EXPECT_EQ(Text(mui, u"Empty"), u"");
    // A repeated key takes its last value.
    EXPECT_EQ(Text(mui, u"Repeated"), u"new");
    EXPECT_EQ(Text(mui, u"Unicode"), u"Grüße 🙂");
    EXPECT_EQ(Text(mui, u"Last"), u"no line feed at the end");
    // A line whose first non-blank character is '#' is a comment even when it holds '='.
    EXPECT_EQ(Text(mui, u"# indented comment"), u"<missing>");
    EXPECT_EQ(Text(mui, u"no equals sign here"), u"<missing>");
    EXPECT_EQ(Text(mui, u"lines"), u"<missing>") << "keys are compared exactly";

    // After Release(true), lookups give nullptr again.
    mui.Release(true);
    EXPECT_EQ(mui.GetLangStrByKey(u"Lines"), nullptr);
}

TEST_F(LanguageTexts, TranslationFallsBackToEnglishKeyByKey) {
    WriteFileBytes(language_ / "English.lng",
                   "Greeting=Hello\nFarewell=Goodbye\nOnlyEnglish=Yes\n");
    WriteFileBytes(language_ / "German.lng", "Greeting=Hallo\nFarewell=\nOnlyGerman=Ja\n");
    CMuiImpl mui;
    ASSERT_TRUE(mui.ResetLangFile(languageWin_ + u"German.lng"));
    EXPECT_EQ(Text(mui, u"Greeting"), u"Hallo");
    EXPECT_EQ(Text(mui, u"OnlyEnglish"), u"Yes");
    EXPECT_EQ(Text(mui, u"OnlyGerman"), u"Ja");
    // A key with an empty value in the German file is kept empty, not replaced by the English
    // text.
    EXPECT_EQ(Text(mui, u"Farewell"), u"") << "an empty translation is the translation's choice";

    // Loading another file drops the texts of the one before.
    ASSERT_TRUE(mui.ResetLangFile(languageWin_ + u"English.lng"));
    EXPECT_EQ(Text(mui, u"Greeting"), u"Hello");
    EXPECT_EQ(Text(mui, u"OnlyGerman"), u"<missing>");
}

TEST_F(LanguageTexts, ConfigurationFilesKeepTheirTextsAndGetNoLanguage) {
    WriteFileBytes(machine_.productHost() / "Config" / "QarnTSRConfig.xml",
                   "Module1=C:\\new\\tray.exe\nTitle=Tray\n");
    CMuiImpl mui;
    ASSERT_TRUE(mui.ResetLangFile(u"C:\\Program Files\\Qarnco\\Tarvos\\Config\\QarnTSRConfig.xml"));
    EXPECT_EQ(Text(mui, u"Module1"), u"C:\\new\\tray.exe");
    EXPECT_EQ(Text(mui, u"Greeting"), u"<missing>") << "no English texts under a configuration";
}

TEST_F(LanguageTexts, Utf16FileWithByteOrderMark) {
    // UTF-16 little-endian with a byte-order mark, written low byte first.
    const std::u16string text = u"\xFEFFKey=Wert\r\nOther=x\r\n";
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    WriteFileBytes(language_ / "English.lng", bytes);
    CMuiImpl mui;
    ASSERT_TRUE(mui.ResetLangFile(languageWin_ + u"English.lng"));
    EXPECT_EQ(Text(mui, u"Key"), u"Wert");
    EXPECT_EQ(Text(mui, u"Other"), u"x");
}

TEST_F(LanguageTexts, MissingFileLoadsNothing) {
    CMuiImpl mui;
    ASSERT_TRUE(mui.ResetLangFile(languageWin_ + u"English.lng"));
    // A failed load also drops the texts of the earlier file.
    EXPECT_FALSE(mui.ResetLangFile(languageWin_ + u"Missing.lng"));
    EXPECT_EQ(mui.GetLangStrByKey(u"Greeting"), nullptr);
    EXPECT_FALSE(mui.ResetLangFile(languageWin_));
    // A folder path and a UNC path are both refused.
    EXPECT_FALSE(mui.ResetLangFile(u"\\\\server\\share\\English.lng"));
}

}  // namespace
}  // namespace produtil_tests
