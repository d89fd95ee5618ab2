// The version resource reader and the MSN version refresh of item 12.

#include "version_resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "hostenv_fixture.h"
#include "pe_builder.h"

namespace tarvos::hostenv_tests {
namespace {

using hostenv::ChooseTranslation;
using hostenv::ReadVersionInfo;
using hostenv::VersionTranslation;

VersionLayout MessengerVersionLayout() {
    return {{{0x0407, 1252}, {0x0409, 1200}},
            {{u"040704E4", {{u"CompanyName", u"Firma"}, {u"ProductVersion", u"8.5.1302.1018 de"}}},
             {u"040904b0", {{u"ProductVersion", u"8.5.1302.1018"}, {u"FileVersion", u"8.5"}}}}};
}

TEST(VersionResource, ReadsTranslationsAndStrings) {
    const auto info = ReadVersionInfo(PeWithVersion(MessengerVersionLayout()));
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->translations.size(), 2u);
    EXPECT_EQ(info->translations[0].language, 0x0407);
    EXPECT_EQ(info->translations[0].codePage, 1252);
    EXPECT_EQ(info->StringValue({0x0409, 1200}, u"ProductVersion"), u"8.5.1302.1018");
    EXPECT_EQ(info->StringValue({0x0407, 1252}, u"productversion"), u"8.5.1302.1018 de");
    EXPECT_EQ(info->StringValue({0x0409, 1200}, u"CompanyName"), std::nullopt);
    EXPECT_EQ(info->StringValue({0x040C, 1252}, u"ProductVersion"), std::nullopt);
}

TEST(VersionResource, TranslationIsChosenByLanguageThenPrimaryLanguageThenNeutralThenEnglish) {
    struct Case {
        std::vector<VersionTranslation> translations;
        uint16_t user;
        uint16_t chosen;
    };
    const Case cases[] = {
        {{{0x0407, 1252}, {0x0409, 1200}, {0x0807, 1252}}, 0x0807, 0x0807},  // exact
        {{{0x0409, 1200}, {0x0407, 1252}}, 0x0C07, 0x0407},                  // same low byte
        {{{0x0409, 1200}, {0x0000, 1200}}, 0x0411, 0x0000},                  // neutral
        {{{0x040C, 1252}, {0x0809, 1200}}, 0x0411, 0x0809},                  // English
        {{{0x040C, 1252}, {0x0410, 1252}}, 0x0411, 0x040C},                  // the first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseTranslation(c.translations, c.user).language, c.chosen) << c.user;
    }
}

// What a reader's answer holds, in a form tests compare.
std::string Described(const std::optional<hostenv::VersionInfo>& info) {
    if (!info) return "refused";
    std::string text;
    for (const VersionTranslation& t : info->translations)
        text += std::to_string(t.language) + "/" + std::to_string(t.codePage) + " ";
    for (const hostenv::VersionStringTable& table : info->tables) {
        text += "[" + std::string(table.key.begin(), table.key.end()) + "]";
        for (const auto& [name, value] : table.strings) {
            text += std::string(name.begin(), name.end()) + "=" +
                    std::string(value.begin(), value.end()) + ";";
        }
    }
    return text;
}

TEST(VersionResource, MalformedImagesAreRefusedNotOverrun) {
    const std::vector<uint8_t> image = PeWithVersion(MessengerVersionLayout());
    const std::string whole = Described(ReadVersionInfo(image));
    ASSERT_NE(whole, "refused");
    // Every cut of the image, and every image with one byte of its headers and resource changed:
    // the reader answers or refuses, and never reads outside the bytes it was given. A cut answers
    // only with everything the whole image says, and once it does every longer cut does too (only
    // the section's padding may go); a cut into the headers (the first 0x200 bytes) is refused.
    std::optional<size_t> shortestRead;
    for (size_t size = 0; size < image.size(); ++size) {
        const std::vector<uint8_t> cut(image.begin(), image.begin() + std::ptrdiff_t(size));
        const std::string read = Described(ReadVersionInfo(cut));
        if (read == "refused") {
            EXPECT_FALSE(shortestRead) << "a cut of " << size << " bytes is refused, one of "
                                       << *shortestRead << " was read";
            continue;
        }
        EXPECT_EQ(read, whole) << "cut at " << size;
        if (!shortestRead) shortestRead = size;
    }
    if (shortestRead) {
        EXPECT_GT(*shortestRead, 0x200u);
    }
    std::mt19937 random(12345);
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> changed = image;
        const size_t at = random() % changed.size();
        changed[at] = uint8_t(random());
        const auto info = ReadVersionInfo(changed);
        if (!info) {
            ++refused;
            continue;
        }
        // Whatever is read came from the image's bytes: never more text than it holds.
        size_t characters = 0;
        for (const hostenv::VersionStringTable& table : info->tables) {
            characters += table.key.size();
            for (const auto& [name, value] : table.strings)
                characters += name.size() + value.size();
        }
        EXPECT_LE(characters * 2, image.size()) << "byte " << at << " changed";
    }
    // Most single bytes are padding or text the reader takes as it is; some are what it checks.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 4000);
    EXPECT_FALSE(ReadVersionInfo(std::vector<uint8_t>{'M', 'Z'}).has_value());
    EXPECT_FALSE(ReadVersionInfo(std::vector<uint8_t>(4096, 0)).has_value());
}

class MessengerTest : public HostEnvTest {
protected:
    void InstallMessenger(const std::vector<uint8_t>& program) const {
        SetString(registry::Root::kLocalMachine, u"SOFTWARE\\Microsoft\\MSNMessenger",
                  u"InstallationDirectory", u"C:\\Program Files\\MSN Messenger");
        const auto bytes = std::string(program.begin(), program.end());
        testing::WriteFileBytes(Host(u"C:\\Program Files\\MSN Messenger\\msnmsgr.exe"), bytes);
    }
};

TEST_F(MessengerTest, ReadingItem12RefreshesItFromTheProgramFile) {
    std::optional<LocaleGuard> locale(std::in_place,
                                      "de_AT.UTF-8");  // 0x0C07: German by its low byte
    InstallMessenger(PeWithVersion(MessengerVersionLayout()));
    const ReadResult read = ReadItem(12);
    EXPECT_EQ(read.status, HT_OK);
    EXPECT_EQ(read.text, u"8.5.1302.1018 de");
    EXPECT_EQ(UserValue(u"sMSNVersion"), u"8.5.1302.1018 de");

    locale.reset();
    locale.emplace("ja_JP.UTF-8");  // no Japanese, no neutral: English
    EXPECT_EQ(ReadItem(12).text, u"8.5.1302.1018");
}

TEST_F(MessengerTest, WithoutTheMessengerItem12CannotBeRead) {
    SetString(registry::Root::kCurrentUser, kSuiteKey, u"sMSNVersion", u"old");
    EXPECT_EQ(ReadItem(12).status, HT_E_NOT_FOUND);  // no registry value

    SetString(registry::Root::kLocalMachine, u"SOFTWARE\\Microsoft\\MSNMessenger",
              u"InstallationDirectory", u"C:\\Program Files\\MSN Messenger");
    EXPECT_EQ(ReadItem(12).status, HT_E_NOT_FOUND);  // no program file

    InstallMessenger({'n', 'o', 't', ' ', 'a', ' ', 'P', 'E'});
    EXPECT_EQ(ReadItem(12).status, HT_E_GENERAL);
    EXPECT_EQ(UserValue(u"sMSNVersion"), u"old");

    // Writing the item directly needs no messenger.
    EXPECT_EQ(HT_WriteINIFileW(12, u"9.0"), HT_OK);
    EXPECT_EQ(HT_WriteINIFileW(12, u""), HT_E_RULE);
}

}  // namespace
}  // namespace tarvos::hostenv_tests
