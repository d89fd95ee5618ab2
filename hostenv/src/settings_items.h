#pragma once
// The numbered table of the suite's shared settings: for each item its registry value, where it is
// read and written, its acceptance rule and its default.

#include <cstdint>
#include <span>
#include <string_view>

#include "registry_keys.h"

namespace tarvos::hostenv {

inline constexpr int32_t kHighestItem = 80;

enum class ValueKind { kString, kNumber };  // REG_SZ text, or a REG_DWORD exchanged as decimal text
enum class Rule { kAny, kFlag, kRange, kNonEmpty };
enum class DefaultKind {
    kNone,      // a missing value reads as not found (3004)
    kText,      // the default text is written and read back
    kComputed,  // item 12: the MSN version refresh
    kInvalid,   // item 14: a missing value answers 3007
};
enum class Suffix { kNone, kX86, kX64 };  // items 69-71: the installation folder's sub-folders

struct SettingItem {
    int32_t number;
    std::u16string_view valueName;
    KeyLabel readKey;
    KeyLabel writeKey;
    ValueKind kind;
    Rule rule;
    int32_t low;  // kFlag and kRange: the closed range of the integer
    int32_t high;
    DefaultKind defaultKind;
    std::u16string_view defaultText;
    Suffix suffix;
};

// The item with that number, or nullptr for a number without a value name (not in the table,
// including the four invalid items 22, 23, 44 and 52).
const SettingItem* FindItem(int32_t number);
// Items that refuse every write with 3010: numbers outside 0..80 and the four invalid items.
bool RefusesWrites(int32_t number);
bool PassesRule(const SettingItem& item, std::u16string_view text);

std::span<const SettingItem> AllItems();

// Item numbers the library itself reads or writes.
namespace item {
inline constexpr int32_t kFirstSetup = 4;
inline constexpr int32_t kSystemDir = 2;
inline constexpr int32_t kMsnVersion = 12;
inline constexpr int32_t kDiskFilePath = 13;
inline constexpr int32_t kResumptionEntry = 14;
inline constexpr int32_t kCapacityChangeProgress = 16;
inline constexpr int32_t kEncWithTpm = 19;
inline constexpr int32_t kLoaderStatus = 20;
inline constexpr int32_t kFirewallApplications = 29;
inline constexpr int32_t kIMEnable = 35;
inline constexpr int32_t kWebMailEnable = 36;
inline constexpr int32_t kWinMailEnable = 37;
inline constexpr int32_t kDTSEnable = 38;
inline constexpr int32_t kLstIMEnable = 39;
inline constexpr int32_t kLstWebMailEnable = 40;
inline constexpr int32_t kLstWinMailEnable = 41;
inline constexpr int32_t kLstDTSEnable = 42;
inline constexpr int32_t kOemId = 48;
inline constexpr int32_t kProductId = 49;
inline constexpr int32_t kLocaleId = 50;
inline constexpr int32_t kPmmActive = 60;
inline constexpr int32_t kWebServerUrl = 67;
inline constexpr int32_t kSystemDirX86 = 71;
inline constexpr int32_t kProductVersion = 8;
inline constexpr int32_t kTarvosGuid = 77;
}  // namespace item

}  // namespace tarvos::hostenv
