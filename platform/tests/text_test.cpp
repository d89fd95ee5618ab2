#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/temp_machine_root.h"

namespace {

using tarvos::platform::AnsiCodePage;
using tarvos::platform::AnsiToWide;
using tarvos::platform::Utf8ToWide;
using tarvos::platform::WideLength;
using tarvos::platform::WideToAnsi;
using tarvos::platform::WideToUtf8;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WriteFileBytes;

// Shows strings by their code units, so that a failing case reads the same in any terminal.
std::string Units(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
        out += buf;
    }
    return out;
}

std::string Bytes(std::string_view text) {
    std::string out;
    for (char c : text) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X ", unsigned(uint8_t(c)));
        out += buf;
    }
    return out;
}

class TextTest : public ::testing::Test {
protected:
    void SetMachineConf(std::string_view text) const {
        WriteFileBytes(machine_.root() / "machine.conf", text);
    }

    TempMachineRoot machine_;
};

// ---- The ANSI code page
// ---------------------------------------------------------------------------

struct AnsiCase {
    std::u16string wide;
    std::string ansi;
};

// Every byte of Windows-1252 that differs from Latin-1, plus the edges of the page.
const std::vector<AnsiCase>& Cp1252Pairs() {
    static const std::vector<AnsiCase> pairs = {
        {u"", ""},
        {u"plain ASCII 0123 ~", "plain ASCII 0123 ~"},
        {std::u16string(1, u'\0'), std::string(1, '\0')},
        {u"\u007F", "\x7F"},
        {u"\u20AC", "\x80"},
        {u"\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030", "\x82\x83\x84\x85\x86\x87\x88\x89"},
        {u"\u0160\u2039\u0152\u017D", "\x8A\x8B\x8C\x8E"},
        {u"\u2018\u2019\u201C\u201D\u2022\u2013\u2014", "\x91\x92\x93\x94\x95\x96\x97"},
        {u"\u02DC\u2122\u0161\u203A\u0153\u017E\u0178", "\x98\x99\x9A\x9B\x9C\x9E\x9F"},
        // The five bytes the page leaves undefined stand for the C1 controls of the same value.
        {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
        {u"\u00A0\u00A9\u00C0\u00E9t\u00E9\u00FF", "\xA0\xA9\xC0\xE9t\xE9\xFF"},
    };
    return pairs;
}

TEST_F(TextTest, Windows1252IsTheDefaultPage) {
    EXPECT_EQ(AnsiCodePage(), 1252u);
    for (const auto& c : Cp1252Pairs()) {
        SCOPED_TRACE(Units(c.wide));
        bool usedDefault = true;  // must be cleared when nothing is replaced
        EXPECT_EQ(WideToAnsi(c.wide, &usedDefault), c.ansi);
        EXPECT_FALSE(usedDefault);
        EXPECT_EQ(AnsiToWide(c.ansi), c.wide);
    }
}

TEST_F(TextTest, EveryByteOfTheDefaultPageComesBack) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, char(b));
        const std::u16string wide = AnsiToWide(byte);
        SCOPED_TRACE(Bytes(byte));
        ASSERT_EQ(wide.size(), 1u);
        if (b != '?') {
            EXPECT_NE(wide[0], u'?') << "only '?' itself may read as '?'";
        }
        bool usedDefault = true;
        EXPECT_EQ(WideToAnsi(wide, &usedDefault), byte);
        EXPECT_FALSE(usedDefault);
    }
}

struct UnmappableCase {
    std::u16string wide;
    std::string ansi;
    bool usedDefault;
};

TEST_F(TextTest, CharactersThePageCannotHoldBecomeQuestionMarks) {
    const std::vector<UnmappableCase> cases = {
        {u"\u0100", "?", true},
        {u"A\u0101B", "A?B", true},
        {u"\u65E5\u672C\u8A9E", "???", true},
        {u"\u0410\u0411", "??", true},  // Cyrillic is not on this page
        // A character outside the BMP is one character, so one '?'.
        {u"a\U0001F600b", "a?b", true},
        {u"\U0001F600\U00010000", "??", true},
        // Lone surrogates are not characters of any page.
        {u"x\xD800y", "x?y", true},
        {u"x\xDC00", "x?", true},
        {u"\xDC00\xD800", "??", true},
        {u"\uFFFD\uFFFF", "??", true},
        // A real question mark is not a replacement.
        {u"why?", "why?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.wide));
        bool usedDefault = !c.usedDefault;
        EXPECT_EQ(WideToAnsi(c.wide, &usedDefault), c.ansi);
        EXPECT_EQ(usedDefault, c.usedDefault);
        // The flag is optional.
        EXPECT_EQ(WideToAnsi(c.wide), c.ansi);
    }
}

struct PageCase {
    uint32_t page;
    std::string ansi;
    std::u16string wide;
};

// Another single-byte page named by the machine setting is used for both directions.
TEST_F(TextTest, TheMachineSettingSwitchesToAnotherSingleBytePage) {
    const std::vector<PageCase> cases = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2, ABC", u"\u041F\u0440\u0438\u0432\u0435\u0442, ABC"},
        {1251, "\xA8\xB8\xB9\x88", u"\u0401\u0451\u2116\u20AC"},
        {1250, "\x8A\xA5\xB9\xE8", u"\u0160\u0104\u0105\u010D"},
        {1253, "\xC1\xE1\xD9\xF9", u"\u0391\u03B1\u03A9\u03C9"},
        // Pages with combining marks, whose converters look ahead.
        {1255, "\xE0\xE1\xF9", u"\u05D0\u05D1\u05E9"},
        {1258, "\xC3\xE3 a\xD2", u"\u0102\u0103 a\u0309"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        SetMachineConf("# this machine\ncodepage = " + std::to_string(c.page) + "\n");
        EXPECT_EQ(AnsiCodePage(), c.page);
        EXPECT_EQ(AnsiToWide(c.ansi), c.wide);
        bool usedDefault = true;
        EXPECT_EQ(WideToAnsi(c.wide, &usedDefault), c.ansi);
        EXPECT_FALSE(usedDefault);
    }
}

TEST_F(TextTest, Cp1251HasNoRoomForWesternLetters) {
    machine_.WriteMachineSetting("codepage", "1251");
    bool usedDefault = false;
    EXPECT_EQ(WideToAnsi(u"caf\u00E9 \u0434\u0430", &usedDefault), "caf? \xE4\xE0");
    EXPECT_TRUE(usedDefault);
    // Going back to the default page takes effect at once.
    SetMachineConf("");
    EXPECT_EQ(AnsiCodePage(), 1252u);
    EXPECT_EQ(WideToAnsi(u"caf\u00E9", &usedDefault), "caf\xE9");
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(AnsiToWide("\xC0"), u"\u00C0");
}

// A setting that names no single-byte page leaves the machine on Windows-1252, and the page that is
// reported is the page that converts.
TEST_F(TextTest, AnUnusablePageSettingKeepsWindows1252) {
    const std::vector<std::string> settings = {
        "932",    // Shift-JIS: lead bytes need a second byte
        "936",    // GBK
        "65001",  // UTF-8
        "424242", "0", "-1251", "1251x", "cp1251", "",
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting);
        SetMachineConf("codepage=" + setting + "\n");
        EXPECT_EQ(AnsiCodePage(), 1252u);
        EXPECT_EQ(AnsiToWide("\x80\xE9\x82\xA0"), u"\u20AC\u00E9\u201A\u00A0");
        EXPECT_EQ(WideToAnsi(u"\u20AC\u00E9"), "\x80\xE9");
    }
}

// ---- UTF-8 and UTF-16
// -----------------------------------------------------------------------------

struct UtfCase {
    std::string utf8;
    std::u16string wide;
};

TEST(UtfTest, ValidTextRoundTrips) {
    const std::vector<UtfCase> cases = {
        {"", u""},
        {"ASCII text", u"ASCII text"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\x7F", u"\u007F"},
        {"\xC2\x80", u"\u0080"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xEE\x80\x80", u"\uE000"},
        {"\xEF\xBF\xBD", u"\uFFFD"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80!", u"\u65E5\u672C \U0001F600!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Bytes(c.utf8));
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << Units(Utf8ToWide(c.utf8));
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << Bytes(WideToUtf8(c.wide));
    }
}

TEST(UtfTest, InvalidUtf8BecomesReplacementCharacters) {
    const std::vector<UtfCase> cases = {
        {"\x80", u"\uFFFD"},
        {"a\xBF"
         "b",
         u"a\uFFFDb"},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xFE\xFE", u"\uFFFD\uFFFD"},
        // A sequence cut short is one replacement, and the byte that cut it is kept.
        {"\xC3", u"\uFFFD"},
        {"\xC3(", u"\uFFFD("},
        {"\xE2\x82", u"\uFFFD"},
        {"\xE2\x82z", u"\uFFFDz"},
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xF0\x9F\x98!", u"\uFFFD!"},
        {"\xE2\x82\xC3\xA9", u"\uFFFD\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Bytes(c.utf8));
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << Units(Utf8ToWide(c.utf8));
    }
}

// Overlong forms, encoded surrogates and values above U+10FFFF must not decode to anything: a
// decoder that let "\xC0\xAF" through as '/' would let a name climb folders.
TEST(UtfTest, ForbiddenEncodingsDecodeToReplacementsOnly) {
    const std::vector<std::string> cases = {
        "\xC0\xAF",                  // '/' in two bytes
        "\xC1\xBF",                  // U+007F in two bytes
        "\xE0\x80\xAF",              // '/' in three bytes
        "\xE0\x9F\xBF",              // U+07FF in three bytes
        "\xF0\x80\x80\xAF",          // '/' in four bytes
        "\xF0\x8F\xBF\xBF",          // U+FFFF in four bytes
        "\xED\xA0\x80",              // U+D800
        "\xED\xBF\xBF",              // U+DFFF
        "\xED\xA0\xBD\xED\xB8\x80",  // a surrogate pair encoded as two characters
        "\xF4\x90\x80\x80",          // U+110000
        "\xF7\xBF\xBF\xBF",
        "\xF8\x88\x80\x80\x80",  // five-byte form
        "\xFC\x84\x80\x80\x80\x80",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(Bytes(bytes));
        const std::u16string wide = Utf8ToWide(bytes + "/");
        ASSERT_GE(wide.size(), 2u) << Units(wide);
        EXPECT_EQ(wide.back(), u'/');
        EXPECT_EQ(wide.find_first_not_of(u'\uFFFD'), wide.size() - 1) << Units(wide);
    }
}

TEST(UtfTest, LoneSurrogatesBecomeReplacementCharacters) {
    const std::vector<UtfCase> cases = {
        {"\xEF\xBF\xBD", u"\xD800"},
        {"a\xEF\xBF\xBD"
         "b",
         u"a\xDC00"
         u"b"},
        {"\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDC00\xD800"},
        {"\xEF\xBF\xBD\xF0\x90\x80\x80", u"\xD800\xD800\xDC00"},
        {"\xF0\x90\x80\x80\xEF\xBF\xBD", u"\xD800\xDC00\xDC00"},
        {"x\xEF\xBF\xBD", u"x\xDBFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Units(c.wide));
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << Bytes(WideToUtf8(c.wide));
    }
}

TEST(WideLengthTest, CountsUpToTheTerminator) {
    EXPECT_EQ(WideLength(u""), 0u);
    EXPECT_EQ(WideLength(u"abc"), 3u);
    EXPECT_EQ(WideLength(u"\U0001F600"), 2u);
    const char16_t embedded[] = {u'a', u'b', 0, u'c', 0};
    EXPECT_EQ(WideLength(embedded), 2u);
}

}  // namespace

TEST(CaseTest, NamesCompareIgnoringCaseBeyondAscii) {
    struct Case {
        std::u16string a, b;
        bool equal;
    };
    const Case cases[] = {
        {u"Administrator", u"ADMINISTRATOR", true},
        {u"C:\\Program Files\\Tarvos.exe", u"c:\\program files\\TARVOS.EXE", true},
        {u"J\u00dcRGEN", u"j\u00fcrgen", true},                                        // Latin-1
        {u"\u0391\u0398\u0397\u039d\u0391", u"\u03b1\u03b8\u03b7\u03bd\u03b1", true},  // Greek
        {u"\u0414\u041e\u041c", u"\u0434\u043e\u043c", true},                          // Cyrillic
        {u"abc", u"abd", false},
        {u"abc", u"abcd", false},
        {u"\xd83d\xde00", u"\xd83d\xde00", true},  // a surrogate pair stays itself
        {u"", u"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarvos::platform::EqualsIgnoringCase(c.a, c.b), c.equal)
            << tarvos::platform::WideToUtf8(c.a);
    }
}
