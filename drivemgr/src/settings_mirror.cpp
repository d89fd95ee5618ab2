/*
 * Reads and writes numbered setting items through HT_ReadINIFileW and HT_WriteINIFileW, storing
 * numbers as decimal text.
 */
#include "settings_mirror.h"

#include <vector>

#include "drive_log.h"
#include "hostenv/hostenv.h"

namespace tarvos::drivemgr {

std::optional<std::u16string> ReadSetting(int32_t item) {
    std::vector<char16_t> buffer(1024, 0);
    uint32_t bytes = uint32_t(buffer.size() * sizeof(char16_t));
    int32_t status = HT_ReadINIFileW(item, buffer.data(), &bytes);
    // When 1024 characters are too few, the byte count left in bytes sets the new size plus one
    // character and the item is read once more; a second failure returns nullopt.
    if (status == HT_E_BUFFER) {
        buffer.assign(bytes / sizeof(char16_t) + 1, 0);
        bytes = uint32_t(buffer.size() * sizeof(char16_t));
        status = HT_ReadINIFileW(item, buffer.data(), &bytes);
    }
    if (status != HT_OK) return std::nullopt;
    size_t length = 0;
    // The text ends at the first NUL, or at the buffer's end when there is none.
    while (length < buffer.size() && buffer[length] != 0)
        ++length;
    return std::u16string(buffer.data(), length);
}

int64_t ReadSettingNumber(int32_t item) {
    const auto text = ReadSetting(item);
    // A missing or unreadable item reads as 0.
    return text ? ParseDecimal(*text) : 0;
}

int32_t WriteSetting(int32_t item, std::u16string_view text) {
    const std::u16string value(text);
    const int32_t status = HT_WriteINIFileW(item, value.c_str());
    if (status != HT_OK) {
        LogLine("HT_WriteINIFileW item " + std::to_string(item) + " failed, status " +
                std::to_string(status));
    }
    return status;
}

int32_t WriteSettingNumber(int32_t item, int64_t value) {
    return WriteSetting(item, DecimalText(value));
}

std::u16string DecimalText(int64_t value) {
    const std::string digits = std::to_string(value);
    // std::to_string yields only ASCII digits and a minus sign, so widening each char is exact.
    return std::u16string(digits.begin(), digits.end());
}

int64_t ParseDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Parsing stops before a digit that could overflow and keeps the leading digits read so
        // far. For example, "  -42x" gives -42, and empty or non-numeric text gives 0.
        if (value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (text[i] - u'0');
    }
    return negative ? -value : value;
}

}  // namespace tarvos::drivemgr
