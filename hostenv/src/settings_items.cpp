/*
 * Holds the table of setting items and answers lookups in it. The constexpr builders all start
 * from Text and change one or two fields, so each row states only how it differs from a plain
 * user-suite string. The table must stay sorted by number, which a static_assert checks at compile
 * time, because FindItem searches it with lower_bound. PassesRule applies an item's rule to the
 * text about to be stored.
 */
#include "settings_items.h"

#include <algorithm>
#include <array>

#include "text_util.h"

namespace tarvos::hostenv {
namespace {

using K = KeyLabel;

// The one key serves as both the read key and the write key; only Split makes them differ.
constexpr SettingItem Text(int32_t number, std::u16string_view name, K key = K::kUserSuite) {
    return {
        number, name,         key, key, ValueKind::kString, Rule::kAny, 0, 0, DefaultKind::kNone,
        {},     Suffix::kNone};
}

// Only the value kind changes; the rule stays kAny with no default.
constexpr SettingItem Number(int32_t number, std::u16string_view name, K key) {
    SettingItem item = Text(number, name, key);
    item.kind = ValueKind::kNumber;
    return item;
}

constexpr SettingItem Split(int32_t number, std::u16string_view name, K readKey, K writeKey) {
    SettingItem item = Text(number, name, readKey);
    item.writeKey = writeKey;
    return item;
}

constexpr SettingItem Flag(int32_t number, std::u16string_view name,
                           std::u16string_view defaultText = {}) {
    SettingItem item = Text(number, name);
    item.rule = Rule::kFlag;
    item.low = 0;
    item.high = 1;
    // An empty default text leaves the item with no default at all.
    if (!defaultText.empty()) {
        item.defaultKind = DefaultKind::kText;
        item.defaultText = defaultText;
    }
    return item;
}

constexpr SettingItem Range(int32_t number, std::u16string_view name, int32_t low, int32_t high,
                            std::u16string_view defaultText = {}) {
    // Range builds on Flag so it keeps that default handling, then replaces the rule and the 0..1
    // limits.
    SettingItem item = Flag(number, name, defaultText);
    item.rule = Rule::kRange;
    item.low = low;
    item.high = high;
    return item;
}

constexpr SettingItem NonEmpty(int32_t number, std::u16string_view name, K key = K::kUserSuite,
                               DefaultKind defaultKind = DefaultKind::kNone) {
    SettingItem item = Text(number, name, key);
    item.rule = Rule::kNonEmpty;
    // The default kind passes through unchanged; item 12 passes kComputed and item 14 kInvalid.
    item.defaultKind = defaultKind;
    return item;
}

constexpr SettingItem SystemDir(int32_t number, Suffix suffix) {
    // Every such row shares the value name "sSystemDir" and differs only in its suffix; 69 and 71
    // carry the same suffix.
    SettingItem item = Text(number, u"sSystemDir");
    item.suffix = suffix;
    return item;
}

// Numbers have gaps (9, 22, 23, 28 and others); those have no row, so FindItem answers null for
// them.
constexpr auto kItems = std::to_array<SettingItem>({
    Range(0, u"iEncryptionStrength", 0, 2, u"1"),
    Flag(1, u"bEnableFlag", u"1"),
    Text(2, u"sSystemDir"),
    Text(3, u"sTempDir"),
    Flag(4, u"bFirstSetup", u"1"),
    Flag(5, u"bMsnEnableFlag"),
    Flag(6, u"bScanFilesCompleteFlag"),
    Text(7, u"sEncryptionFolderBanner"),
    Text(8, u"sProductVersion"),
    Range(10, u"iProgressPaceCoefficient", 1, 100, u"3"),
    Flag(11, u"bLoginAlertDisplayFlag", u"1"),
    NonEmpty(12, u"sMSNVersion", K::kUserSuite, DefaultKind::kComputed),
    Text(13, u"sVirtualDiskFilePath"),
    NonEmpty(14, u"Tarvos Loader", K::kRun, DefaultKind::kInvalid),
    NonEmpty(15, u"trv_PSDChangeCapacity", K::kRun),
    Range(16, u"sSetupPSDCapacityStatus", 0, 11),
    Split(17, u"blacklist-6", K::kDesktopSearch, K::kUserSuite),
    Text(18, u"sPSDStatus", K::kMachineSuite),
    Text(19, u"sEncWithTPM"),
    Text(20, u"nSVXLoaderStatus"),
    Text(21, u"sPSDSerialNumber", K::kMachineSuite),
    Text(24, u"sPSDTimeout"),
    Text(25, u"sPSDLetter", K::kMachineSuite),
    Text(26, u"sPSDCapacity"),
    Text(27, u"sPSDUsedSpace"),
    Split(29, u"sFirewallAuthorizedApplications", K::kUserSuite, K::kFirewallList),
    Split(30, u"sQTFNotifyFlag", K::kUserSuite, K::kNotify),
    Flag(31, u"bMsnDlgEnableFlag"),
    Flag(32, u"bYahooFileEnableFlag"),
    Flag(33, u"bYahooDlgEnableFlag"),
    NonEmpty(34, u"sMSNSupportVersion"),
    Text(35, u"bIMEnable", K::kOptionPackIM),
    Text(36, u"bWebMailEnable", K::kOptionPackWebmail),
    Text(37, u"bWinMailEnable", K::kOptionPackWinmail),
    Text(38, u"bDTSEnable", K::kOptionPackDTS),
    Text(39, u"bLstIMEnableSt", K::kOptionPackIM),
    Text(40, u"bLstWebMailEnableSt", K::kOptionPackWebmail),
    Text(41, u"bLstWinMailEnableSt", K::kOptionPackWinmail),
    Text(42, u"bLstDTSEnableSt", K::kOptionPackDTS),
    Text(43, u"iMsnLoggedStatus"),
    Text(45, u"bFirstRun"),
    Text(46, u"LastTime", K::kMarketing),
    Number(47, u"CycleTime", K::kMarketing),
    Number(48, u"OEM_ID", K::kMarketing),
    Number(49, u"ProductID", K::kMarketing),
    Number(50, u"LocaleID", K::kMarketing),
    Number(51, u"UserID", K::kMarketing),
    Text(53, u"RecordLimit", K::kMarketing),
    Text(54, u"Retries", K::kMarketing),
    Text(55, u"RetryInterval", K::kMarketing),
    Text(56, u"DisplayTime", K::kMarketing),
    Number(57, u"Phase_I", K::kMarketing),
    Text(58, u"sPSDRealCapacity"),
    Text(60, u"sPmmActive", K::kMarketing),
    Text(61, u"sPmmVersionNumber", K::kMarketing),
    Number(65, u"idMainThread", K::kUserSuite),
    Text(66, u"sMCDisplayStatus"),
    Text(67, u"sWebServerURL"),
    Text(68, u"sNotifyMsgDelayTime"),
    SystemDir(69, Suffix::kX86),
    SystemDir(70, Suffix::kX64),
    SystemDir(71, Suffix::kX86),
    Text(72, u"sDownloadServer", K::kMarketing),
    Text(73, u"sUploadServer", K::kMarketing),
    Text(76, u"idSubThread"),
    Text(77, u"sTarvosGUID"),
    Text(78, u"bFingerprintEnable"),
    Text(79, u"bPSDWarningEnable"),
    Text(80, u"sADServer", K::kMarketing),
});

static_assert(std::is_sorted(kItems.begin(), kItems.end(),
                             [](const SettingItem& a, const SettingItem& b) {
                                 return a.number < b.number;
                             }),
              "the item table is kept in number order");

}  // namespace

const SettingItem* FindItem(int32_t number) {
    const auto it = std::lower_bound(
        kItems.begin(), kItems.end(), number,
        [](const SettingItem& item, int32_t wanted) { return item.number < wanted; });
    // Example: for 9, lower_bound stops at item 10, whose number differs, so the answer is null.
    return it != kItems.end() && it->number == number ? &*it : nullptr;
}

bool RefusesWrites(int32_t number) {
    // Refusal is a range check plus four fixed numbers and does not consult the table, so 9 is not
    // refused here even though FindItem finds no row for it.
    return number < 0 || number > kHighestItem || number == 22 || number == 23 || number == 44 ||
           number == 52;
}

bool PassesRule(const SettingItem& item, std::u16string_view text) {
    switch (item.rule) {
        case Rule::kAny:
            return true;
        case Rule::kNonEmpty:
            return !text.empty();
        case Rule::kFlag:
        case Rule::kRange: {
            // "1abc" counts as 1 (the run-time reads the leading digits); "abc" has no number.
            const auto value = LeadingInteger(text);
            // Example: for item 10 (1..100), "3" and "100x" pass, while "0" fails as below the low
            // limit.
            return value && *value >= item.low && *value <= item.high;
        }
    }
    // Unreachable for the four rules; it gives the function a return on every path.
    return false;
}

std::span<const SettingItem> AllItems() {
    // The span views the static table, so it stays valid for the whole run of the program.
    return kItems;
}

}  // namespace tarvos::hostenv
