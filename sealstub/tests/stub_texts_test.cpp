// The stub's languages: identifiers to language indexes, and a full table of texts.

#include "stub_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarvos::sealstub {
namespace {

// Every TextId the completeness test checks, twelve in all.
constexpr TextId kAllTexts[] = {
    TextId::kHeading,       TextId::kNote,         TextId::kPasswordPrompt,
    TextId::kCancel,        TextId::kOk,           TextId::kWrongPassword,
    TextId::kSystemFailure, TextId::kOutputExists, TextId::kDecrypted,
    TextId::kHint,          TextId::kHintCaption,  TextId::kRestrictedAccount};

// Several identifiers map to each index; 0 maps to 0, and 21514 maps to 0 although 20490 maps to
// 6.
TEST(StubLanguages, IdentifiersMapToTheirLanguage) {
    struct Case {
        uint16_t langId;
        int32_t index;
    } const cases[] = {
        {1033, 0},  {2057, 0},  {1046, 0},  {0, 0},     {1040, 1},  {2064, 1},  {1028, 2},
        {4100, 2},  {2052, 3},  {5124, 3},  {1036, 4},  {6156, 4},  {1031, 5},  {5127, 5},
        {1034, 6},  {3082, 6},  {20490, 6}, {21514, 0}, {1043, 7},  {2070, 8},  {1053, 9},
        {1041, 10}, {2068, 11}, {1035, 12}, {1045, 13}, {1049, 14}, {1029, 15}, {1038, 16},
        {1055, 17}, {1032, 18}, {1030, 19}, {1026, 20}, {1051, 21}, {1062, 22}, {4122, 23},
        {2087, 24}, {1048, 25}, {1060, 26}, {1061, 27}, {1042, 28},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageIndexOf(c.langId), c.index) << c.langId;
    }
    // A scan of all 65536 identifiers finds exactly 20 that map to index 6.
    int spanish = 0;
    for (uint32_t id = 0; id <= 0xFFFF; ++id)
        spanish += LanguageIndexOf(uint16_t(id)) == 6;
    EXPECT_EQ(spanish, 20);
}

// Every language's texts must be non-empty, mostly distinct and begin the decrypted text with a
// space, and each non-English note must differ from the English one.
TEST(StubLanguages, EveryLanguageHasAllTextsOfItsOwn) {
    for (int32_t language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(language);
        std::set<std::u16string_view> distinct;
        for (const TextId id : kAllTexts) {
            EXPECT_FALSE(StubText(id, language).empty());
            distinct.insert(StubText(id, language));
        }
        EXPECT_GE(distinct.size(), 11u);  // only "Hint" and a heading may coincide
        if (language != kEnglish) {
            EXPECT_NE(StubText(TextId::kNote, language), StubText(TextId::kNote, kEnglish));
        }
        EXPECT_EQ(StubText(TextId::kDecrypted, language).substr(0, 1), u" ");
    }
    EXPECT_EQ(StubText(TextId::kOk, kKorean), u"확인");
    // Index -1 still returns a text rather than an empty one.
    EXPECT_EQ(StubText(TextId::kWrongPassword, -1), u"Wrong password!");
    EXPECT_EQ(StubText(TextId::kRestrictedAccount, kEnglish),
              u"Tarvos cannot be accessed by users with \nMicrosoft Windows \"Limited and Guest\" "
              u"accounts.");
}

}  // namespace
}  // namespace tarvos::sealstub
