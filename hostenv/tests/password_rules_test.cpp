// The password rule and the strength estimate, through the exports.

#include <gtest/gtest.h>

#include <string>

#include "hostenv/hostenv.h"

namespace {

// One named password and the status HT_ValidatePasswordW must return for it.
struct ValidationCase {
    const char* name;
    std::u16string password;
    int32_t status;
};

// Accepted lengths run from 4 to 12 inclusive. Length is judged before content, so "a\tb" is too
// short and a 13-unit string with a tab is too long. Space through tilde pass, while tab, DEL and
// é fail. A null pointer counts as an empty password.
TEST(PasswordValidation, WideFormChecksLengthThenPrintableRange) {
    const ValidationCase cases[] = {
        {"empty", u"", HT_PW_TOO_SHORT},
        {"three", u"abc", HT_PW_TOO_SHORT},
        {"four", u"abcd", HT_OK},
        {"twelve", u"abcdefghijkl", HT_OK},
        {"thirteen", u"abcdefghijklm", HT_PW_TOO_LONG},
        {"very long", std::u16string(500, u'a'), HT_PW_TOO_LONG},
        {"tab", u"ab\tc", HT_PW_NOT_PRINTABLE},
        {"tilde", u"abc~", HT_OK},
        {"space", u"a bc", HT_OK},
        {"delete", u"abc\x7f", HT_PW_NOT_PRINTABLE},
        {"latin letter", u"abc\u00e9", HT_PW_NOT_PRINTABLE},
        {"short with tab", u"a\tb", HT_PW_TOO_SHORT},
        {"long with tab", u"\tbcdefghijklm", HT_PW_TOO_LONG},
    };
    for (const ValidationCase& c : cases) {
        EXPECT_EQ(HT_ValidatePasswordW(c.password.c_str()), c.status) << c.name;
    }
    EXPECT_EQ(HT_ValidatePasswordW(nullptr), HT_PW_TOO_SHORT);
}

// Here each byte is checked in order, and the first offending byte decides. A byte of 0x80 or
// above gives HT_PW_HIGH_BIT, and a control byte gives HT_PW_NOT_PRINTABLE.
TEST(PasswordValidation, AnsiFormRefusesHighBytesByteByByte) {
    struct Case {
        const char* password;
        int32_t status;
    };
    // The literals are split because "\x01bc" would be read as one long hex escape rather than
    // \x01 followed by "bc".
    const Case cases[] = {
        {"abc", HT_PW_TOO_SHORT},
        {"abcd", HT_OK},
        {"abcdefghijklm", HT_PW_TOO_LONG},
        {"ab\tc", HT_PW_NOT_PRINTABLE},
        {"abc~", HT_OK},
        {"abc\x7f", HT_PW_NOT_PRINTABLE},
        {"abc\xe9", HT_PW_HIGH_BIT},
        {"\xe9\x01"
         "bc",
         HT_PW_HIGH_BIT},  // the high bit is seen first in that byte
        {"\x01\xe9"
         "bc",
         HT_PW_NOT_PRINTABLE},  // bytes are taken in order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HT_ValidatePasswordA(c.password), c.status) << c.password;
    }
    EXPECT_EQ(HT_ValidatePasswordA(nullptr), HT_PW_TOO_SHORT);
}

TEST(PasswordStrength, BitsFollowClassesAndRepetition) {
    struct Case {
        std::u16string password;
        uint32_t bits;
    };
    const Case cases[] = {
        {u"", 0},
        {u"aaaa", 9},    // space 26, effective length 1 + 1/2 + 1/6 + 1/12
        {u"abcd", 14},   // steps of 1 repeat: 1 + 1 + 1/2 + 1/3
        {u"\u00e9", 6},  // low byte 0xE9 is negative: the control class (60), not the high one
        {u"\u01e9", 6},  // only the low byte counts
        {u"\x7f", 7},    // 127 is the high class (112)
        {u"a)bEz.|=zbH~", 71},
        {u"aaJ,4/NDa|6f", 72},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EstimatePasswordBitsW(c.password.c_str()), c.bits);
    }
    // A null pointer scores 0 bits, like the empty string.
    EXPECT_EQ(EstimatePasswordBitsW(nullptr), 0u);
}

// Quality is bits / 72 * 100 in integer arithmetic, so 71 bits gives 0 and 72 gives 100.
TEST(PasswordStrength, QualityStepsAt72BitsAndTheVerdictsAreOpposite) {
    EXPECT_EQ(EstimatePasswordQualityW(u"a)bEz.|=zbH~", 0), 0u);    // 71 bits
    EXPECT_EQ(EstimatePasswordQualityW(u"aaJ,4/NDa|6f", 7), 100u);  // 72 bits
    EXPECT_EQ(EstimatePasswordQualityW(nullptr, 0), 0u);
    // 144 bits and more: the figure keeps stepping by 100.
    const std::u16string longer = u"aaJ,4/NDa|6fK9#pQ2^wL5&xM8*zR3!vT7(y";
    // For example, 150 bits gives 150 / 72 = 2, then 200, so the figure only ever moves in steps
    // of 100.
    EXPECT_EQ(EstimatePasswordQualityW(longer.c_str(), 0),
              EstimatePasswordBitsW(longer.c_str()) / 72 * 100);

    for (const char16_t* password :
         {u"", u"aaaa", u"a)bEz.|=zbH~", u"aaJ,4/NDa|6f", u"x:6FWd4&{u?@"}) {
        // The strong verdict is 1 exactly when the estimate reaches 72 bits, and the weak verdict
        // must always differ from it.
        const int32_t strong = IsStrongPassowrdW(password, 0);
        const int32_t weak = IsWeekPasswordW(password, 0);
        EXPECT_NE(strong, weak);
        EXPECT_EQ(strong, EstimatePasswordBitsW(password) >= 72 ? 1 : 0);
    }
}

}  // namespace
