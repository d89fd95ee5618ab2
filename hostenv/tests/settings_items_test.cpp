// Every setting item against the contract: where it is written and read, its type, its rule and
// what a read of a missing or broken value does.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostenv_fixture.h"

namespace tarvos::hostenv_tests {
namespace {

using registry::Root;

// Checks every setting item number against its expected place, value type, rule, and behaviour
// when the value is missing or broken. Each ItemCase describes one item, and the small builders
// below fill in the rule kind and default. SamePlaceItems lists the items that are read and
// written at the same registry place. The table tests loop over that list: write a valid text,
// read it back, delete it, and store broken texts. The last tests cover the item numbers with no
// entry, and items 17 and 30, which read from one key and write to another.
constexpr std::u16string_view kUser = kSuiteKey;
constexpr std::u16string_view kIM = u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\IM";
constexpr std::u16string_view kWebmail = u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\Webmail";
constexpr std::u16string_view kWinmail = u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\Winmail";
constexpr std::u16string_view kDTS = u"SOFTWARE\\Qarnco Vinterra\\OptionPack\\DTS";
constexpr std::u16string_view kMarketing = u"SOFTWARE\\Qarnco Vinterra\\PlacementMarketing";

// kFlag accepts 0 or 1, kRange accepts low..high, kNonEmpty refuses only empty text, kNumber is
// stored as a DWORD, and kAny has no rule.
enum class Kind { kText, kAny, kFlag, kRange, kNonEmpty, kNumber };

struct Place {
    Root root;
    std::u16string_view key;
};
// The suite key sits under both roots. Each item names which root it uses, so the same value name
// can live in either.
constexpr Place kUserSuite{Root::kCurrentUser, kUser};
constexpr Place kMachineSuite{Root::kLocalMachine, kUser};
constexpr Place kRun{Root::kLocalMachine, kRunKey};

struct ItemCase {
    int32_t item;
    std::u16string_view name;
    Place place;
    Kind kind = Kind::kAny;
    int32_t low = 0, high = 0;
    // What a read of the missing value answers: the default text, or a status.
    std::u16string_view defaultText = {};
    // HT_E_NOT_FOUND unless a builder overrides it. Items with a default text answer HT_OK
    // instead, because the read writes the default back.
    int32_t missingStatus = HT_E_NOT_FOUND;
};

ItemCase Any(int32_t item, std::u16string_view name, Place place = kUserSuite) {
    return {item, name, place};
}
ItemCase Flag(int32_t item, std::u16string_view name, std::u16string_view def = {}) {
    // The status follows the default. Item 1 with default "1" reads as HT_OK when missing, while
    // item 5 without a default reads as HT_E_NOT_FOUND.
    return {item, name, kUserSuite, Kind::kFlag, 0, 1, def, def.empty() ? HT_E_NOT_FOUND : HT_OK};
}
ItemCase Range(int32_t item, std::u16string_view name, int32_t low, int32_t high,
               std::u16string_view def = {}) {
    return {item, name, kUserSuite, Kind::kRange,
            low,  high, def,        def.empty() ? HT_E_NOT_FOUND : HT_OK};
}
ItemCase NonEmpty(int32_t item, std::u16string_view name, Place place = kUserSuite,
                  int32_t missing = HT_E_NOT_FOUND) {
    // The missing status can be overridden per item; item 14 in the Run key answers HT_E_INVALID
    // instead.
    return {item, name, place, Kind::kNonEmpty, 0, 0, {}, missing};
}
ItemCase Number(int32_t item, std::u16string_view name, Place place) {
    return {item, name, place, Kind::kNumber};
}

// Items read and written at the same place (items 17, 29 and 30 split, 69-71 derive; below).
const std::vector<ItemCase>& SamePlaceItems() {
    // A function-local static, so the table is built once and shared by every test that loops over
    // it.
    static const std::vector<ItemCase> items = {
        Range(0, u"iEncryptionStrength", 0, 2, u"1"),
        Flag(1, u"bEnableFlag", u"1"),
        Any(2, u"sSystemDir"),
        Any(3, u"sTempDir"),
        Flag(4, u"bFirstSetup", u"1"),
        Flag(5, u"bMsnEnableFlag"),
        Flag(6, u"bScanFilesCompleteFlag"),
        Any(7, u"sEncryptionFolderBanner"),
        Any(8, u"sProductVersion"),
        Range(10, u"iProgressPaceCoefficient", 1, 100, u"3"),
        Flag(11, u"bLoginAlertDisplayFlag", u"1"),
        Any(13, u"sVirtualDiskFilePath"),
        NonEmpty(14, u"Tarvos Loader", kRun, HT_E_INVALID),
        NonEmpty(15, u"trv_PSDChangeCapacity", kRun),
        Range(16, u"sSetupPSDCapacityStatus", 0, 11),
        Any(18, u"sPSDStatus", kMachineSuite),
        Any(19, u"sEncWithTPM"),
        Any(20, u"nSVXLoaderStatus"),
        Any(21, u"sPSDSerialNumber", kMachineSuite),
        Any(24, u"sPSDTimeout"),
        Any(25, u"sPSDLetter", kMachineSuite),
        Any(26, u"sPSDCapacity"),
        Any(27, u"sPSDUsedSpace"),
        Flag(31, u"bMsnDlgEnableFlag"),
        Flag(32, u"bYahooFileEnableFlag"),
        Flag(33, u"bYahooDlgEnableFlag"),
        NonEmpty(34, u"sMSNSupportVersion"),
        Any(35, u"bIMEnable", {Root::kCurrentUser, kIM}),
        Any(36, u"bWebMailEnable", {Root::kCurrentUser, kWebmail}),
        Any(37, u"bWinMailEnable", {Root::kCurrentUser, kWinmail}),
        Any(38, u"bDTSEnable", {Root::kCurrentUser, kDTS}),
        Any(39, u"bLstIMEnableSt", {Root::kCurrentUser, kIM}),
        Any(40, u"bLstWebMailEnableSt", {Root::kCurrentUser, kWebmail}),
        Any(41, u"bLstWinMailEnableSt", {Root::kCurrentUser, kWinmail}),
        Any(42, u"bLstDTSEnableSt", {Root::kCurrentUser, kDTS}),
        Any(43, u"iMsnLoggedStatus"),
        Any(45, u"bFirstRun"),
        Any(46, u"LastTime", {Root::kCurrentUser, kMarketing}),
        Number(47, u"CycleTime", {Root::kCurrentUser, kMarketing}),
        Number(48, u"OEM_ID", {Root::kCurrentUser, kMarketing}),
        Number(49, u"ProductID", {Root::kCurrentUser, kMarketing}),
        Number(50, u"LocaleID", {Root::kCurrentUser, kMarketing}),
        Number(51, u"UserID", {Root::kCurrentUser, kMarketing}),
        Any(53, u"RecordLimit", {Root::kCurrentUser, kMarketing}),
        Any(54, u"Retries", {Root::kCurrentUser, kMarketing}),
        Any(55, u"RetryInterval", {Root::kCurrentUser, kMarketing}),
        Any(56, u"DisplayTime", {Root::kCurrentUser, kMarketing}),
        Number(57, u"Phase_I", {Root::kCurrentUser, kMarketing}),
        Any(58, u"sPSDRealCapacity"),
        Any(60, u"sPmmActive", {Root::kCurrentUser, kMarketing}),
        Any(61, u"sPmmVersionNumber", {Root::kCurrentUser, kMarketing}),
        Number(65, u"idMainThread", kUserSuite),
        Any(66, u"sMCDisplayStatus"),
        Any(67, u"sWebServerURL"),
        Any(68, u"sNotifyMsgDelayTime"),
        Any(72, u"sDownloadServer", {Root::kCurrentUser, kMarketing}),
        Any(73, u"sUploadServer", {Root::kCurrentUser, kMarketing}),
        Any(76, u"idSubThread"),
        Any(77, u"sTarvosGUID"),
        Any(78, u"bFingerprintEnable"),
        Any(79, u"bPSDWarningEnable"),
        Any(80, u"sADServer", {Root::kCurrentUser, kMarketing}),
    };
    return items;
}

// Produces a text the item's rule accepts.
std::u16string ValidText(const ItemCase& c) {
    switch (c.kind) {
        case Kind::kFlag:
            return u"0";
        case Kind::kRange:
            // The lowest bound as one digit, for example "1" for item 10 (range 1..100). This only
            // works while low is a single digit, which holds for every range in the table.
            return std::u16string(1, char16_t(u'0' + c.low));
        case Kind::kNumber:
            return u"42";
        default:
            // Text items get a text naming the item, so a value written to the wrong name would
            // not compare equal.
            return u"value of " + std::u16string(c.name);
    }
}

std::u16string Number16(int32_t value) {
    const std::string text = std::to_string(value);
    // Widens each ASCII digit (and a leading '-') to one UTF-16 unit. This is enough for decimal
    // text.
    return std::u16string(text.begin(), text.end());
}

class ItemTableTest : public HostEnvTest {
protected:
    ItemTableTest() {
        MakeRunKey();
        // The keys an installed machine has for the other places of the table.
        for (std::u16string_view key : {kIM, kWebmail, kWinmail, kDTS, kMarketing}) {
            registry::Key k;
            // The status is not checked, and the handle closes when k leaves scope at the end of
            // each iteration.
            registry::Key::Create(Root::kCurrentUser, key, registry::kAllAccess, k);
        }
    }
};

TEST_F(ItemTableTest, EachItemIsWrittenWhereAndAsTheContractSays) {
    for (const ItemCase& c : SamePlaceItems()) {
        SCOPED_TRACE("item " + std::to_string(c.item));
        const std::u16string text = ValidText(c);
        // ASSERT stops the test at the first item whose write fails, and SCOPED_TRACE names that
        // item in the failure.
        ASSERT_EQ(HT_WriteINIFileW(c.item, text.c_str()), HT_OK);
        const auto stored = GetValue(c.place.root, c.place.key, c.name);
        ASSERT_TRUE(stored.has_value());
        // Number items go to the registry as a 4-byte DWORD holding the parsed value; "42" must
        // arrive as 42.
        if (c.kind == Kind::kNumber) {
            EXPECT_EQ(stored->type, registry::kDword);
            ASSERT_EQ(stored->data.size(), 4u);
            uint32_t value = 0;
            // memcpy reads the 4 bytes without depending on the alignment of the byte vector's
            // data.
            std::memcpy(&value, stored->data.data(), 4);
            EXPECT_EQ(value, 42u);
        } else {
            EXPECT_EQ(stored->type, registry::kString);
            EXPECT_EQ(GetString(c.place.root, c.place.key, c.name), text);
        }
        // The read hands the value back as the same text, DWORD items included.
        const ReadResult read = ReadItem(c.item);
        EXPECT_EQ(read.status, HT_OK);
        EXPECT_EQ(read.text, text);
    }
}

TEST_F(ItemTableTest, AMissingValueReadsAsItsDefaultOrFails) {
    for (const ItemCase& c : SamePlaceItems()) {
        SCOPED_TRACE("item " + std::to_string(c.item));
        // Deleting the value rather than the key keeps the place itself present, so only the
        // missing value is tested.
        DeleteValue(c.place.root, c.place.key, c.name);
        const ReadResult read = ReadItem(c.item);
        EXPECT_EQ(read.status, c.missingStatus);
        if (!c.defaultText.empty()) {
            EXPECT_EQ(read.text, c.defaultText);
            // A read that falls back to the default also stores it, so the next read finds it in
            // place.
            EXPECT_EQ(GetString(c.place.root, c.place.key, c.name), c.defaultText);
        } else {
            // A failing read never leaves a value behind.
            EXPECT_FALSE(GetValue(c.place.root, c.place.key, c.name).has_value());
        }
    }
}

TEST_F(ItemTableTest, RulesRefuseBrokenTextsOnWriteAndRepairThemOnRead) {
    for (const ItemCase& c : SamePlaceItems()) {
        // kAny and kNumber items have no rule to break; every text is accepted, or converted as a
        // number.
        if (c.kind == Kind::kAny || c.kind == Kind::kNumber) continue;
        SCOPED_TRACE("item " + std::to_string(c.item));
        const std::u16string good = ValidText(c);
        ASSERT_EQ(HT_WriteINIFileW(c.item, good.c_str()), HT_OK);

        // Empty text breaks every rule. Flags and ranges also get non-numeric text and one past
        // each bound; item 0 (range 0..2) gets "", "abc", "-1" and "3".
        std::vector<std::u16string> broken = {u""};
        if (c.kind != Kind::kNonEmpty) {
            broken.push_back(u"abc");
            broken.push_back(Number16(c.low - 1));
            broken.push_back(Number16(c.high + 1));
        }
        for (const std::u16string& text : broken) {
            SCOPED_TRACE(Narrow(text));
            EXPECT_EQ(HT_WriteINIFileW(c.item, text.c_str()), HT_E_RULE);
            // A refused write leaves the valid value from the line-389 write unchanged.
            EXPECT_EQ(GetString(c.place.root, c.place.key, c.name), good);

            // The same text put there behind the library's back is repaired by a read.
            SetString(c.place.root, c.place.key, c.name, text);
            const ReadResult read = ReadItem(c.item);
            if (!c.defaultText.empty()) {
                EXPECT_EQ(read.status, HT_OK);
                EXPECT_EQ(read.text, c.defaultText);
                EXPECT_EQ(GetString(c.place.root, c.place.key, c.name), c.defaultText);
            } else {
                EXPECT_EQ(read.status, c.missingStatus);
            }
            // Restores the valid value so every broken text is tried against the same starting
            // state.
            ASSERT_EQ(HT_WriteINIFileW(c.item, good.c_str()), HT_OK);
        }
    }
}

TEST_F(ItemTableTest, RangeRulesAcceptTheirBoundsAndWhatTheRunTimeReadsAsANumber) {
    struct Case {
        int32_t item;
        std::u16string_view text;
        bool accepted;
    };
    // The rule parses like the run-time's number conversion: leading spaces, a sign and trailing
    // non-digits are allowed, so " 1", "+2" and "1abc" pass. "4294967297" saturates to 0x7FFFFFFF
    // rather than wrapping to 1, so it is out of range. Item 1 takes "01" as 1.
    const Case cases[] = {
        {0, u"0", true},  {0, u"2", true},    {0, u"3", false},          {0, u"-1", false},
        {0, u" 1", true}, {0, u"+2", true},   {0, u"1abc", true},        {0, u"abc", false},
        {10, u"1", true}, {10, u"100", true}, {10, u"0", false},         {10, u"101", false},
        {16, u"0", true}, {16, u"11", true},  {16, u"12", false},        {1, u"1", true},
        {1, u"0", true},  {1, u"01", true},   {1, u"7", false},          {1, u"", false},
        {34, u" ", true}, {34, u"", false},   {0, u"4294967297", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("item " + std::to_string(c.item) + " text '" + Narrow(c.text) + "'");
        const std::u16string text(c.text);
        EXPECT_EQ(HT_WriteINIFileW(c.item, text.c_str()), c.accepted ? HT_OK : HT_E_RULE);
    }
}

TEST_F(HostEnvTest, NumbersOutsideTheTableAreInvalid) {
    // These numbers have no entry, so every read answers HT_E_INVALID before any registry access.
    for (int32_t item : {9, 22, 23, 28, 44, 52, 59, 62, 63, 64, 74, 75, 81, 1000, -1}) {
        SCOPED_TRACE("item " + std::to_string(item));
        EXPECT_EQ(ReadItem(item).status, HT_E_INVALID);
    }
    // The four invalid items and numbers outside 0..80 fail the rule check of a write; the other
    // gaps of the table have no value to write.
    for (int32_t item : {22, 23, 44, 52, 81, 1000, -1}) {
        EXPECT_EQ(HT_WriteINIFileW(item, u"1"), HT_E_RULE) << item;
    }
    for (int32_t item : {9, 28, 59, 62, 63, 64, 74, 75}) {
        EXPECT_EQ(HT_WriteINIFileW(item, u"1"), HT_E_INVALID) << item;
    }
}

TEST_F(HostEnvTest, DesktopSearchBlacklistIsReadFromTheSearchKeyAndWrittenToTheSuiteKey) {
    constexpr std::u16string_view kSearch = u"SOFTWARE\\Google\\Google Desktop\\Preferences";
    ASSERT_EQ(HT_WriteINIFileW(17, u"C:\\Secret"), HT_OK);
    EXPECT_EQ(UserValue(u"blacklist-6"), u"C:\\Secret");
    // Item 17 writes blacklist-6 to the suite key but reads it from the desktop search preferences
    // key. Until that key exists, the read answers HT_E_NOT_FOUND.
    EXPECT_EQ(ReadItem(17).status, HT_E_NOT_FOUND);  // the search key does not exist
    SetString(Root::kCurrentUser, kSearch, u"blacklist-6", u"D:\\Other");
    EXPECT_EQ(ReadItem(17).text, u"D:\\Other");
}

TEST_F(HostEnvTest, NotifyFlagIsReadFromTheSuiteKeyAndWrittenToTheNotifyKey) {
    constexpr std::u16string_view kNotify = u"SOFTWARE\\Qarnco\\QTFNotify";
    registry::Key key;
    // The notify key is created first, because the write of item 30 goes there and not to the
    // suite key.
    ASSERT_EQ(registry::Key::Create(Root::kCurrentUser, kNotify, registry::kAllAccess, key), 0u);
    ASSERT_EQ(HT_WriteINIFileW(30, u"1"), HT_OK);
    EXPECT_EQ(GetString(Root::kCurrentUser, kNotify, u"sQTFNotifyFlag"), u"1");
    EXPECT_FALSE(UserValue(u"sQTFNotifyFlag").has_value());
    // Reads of item 30 come from the suite key, so a value put only there is what ReadItem
    // returns.
    SetString(Root::kCurrentUser, kSuiteKey, u"sQTFNotifyFlag", u"0");
    EXPECT_EQ(ReadItem(30).text, u"0");
}

}  // namespace
}  // namespace tarvos::hostenv_tests
