#pragma once
// The numbered settings DriveMgr reads and writes (through HostEnv).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvos::drivemgr {

enum SettingItem : int32_t {
    kItemEncryptionFolderBanner = 7,
    kItemImagePath = 13,
    kItemStatus = 18,
    kItemLoaderStatus = 20,
    kItemTimeout = 24,
    kItemLetter = 25,
    kItemCapacity = 26,
    kItemUsedSpace = 27,
    kItemRealCapacity = 58,
};

// The item's text; nullopt when it cannot be read.
std::optional<std::u16string> ReadSetting(int32_t item);
// The item as a decimal number; 0 when unreadable or not a number.
int64_t ReadSettingNumber(int32_t item);
// HostEnv's status (0 on success); the result is logged.
int32_t WriteSetting(int32_t item, std::u16string_view text);
int32_t WriteSettingNumber(int32_t item, int64_t value);

// Decimal text of a number, and a number of decimal text (0 when it is none).
std::u16string DecimalText(int64_t value);
int64_t ParseDecimal(std::u16string_view text);

}  // namespace tarvos::drivemgr
