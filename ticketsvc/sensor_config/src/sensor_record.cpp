/*
 * Turns the flat key/value list of a sensor configuration into numbered sensor records.
 * ReadSensorConfiguration builds each key with Key, cuts text fields with CutToField and reads the
 * default flag with ParseDefaultType. It stops at the first index whose sensor PID is empty or
 * absent. The last record whose flag is 1 is also kept as the default.
 */
#include "sensor_config/sensor_record.h"

#include <charconv>
#include <string>

namespace tarvos::ticketsvc {

namespace {

// Builds the lookup key for one field of a record, e.g. Key(12, u"DllName") gives u"I12DllName";
// the decimal digits are ASCII, so each one widens to char16_t unchanged.
std::u16string Key(int index, std::u16string_view field) {
    std::u16string key = u"I";
    for (char digit : std::to_string(index))
        key.push_back(static_cast<char16_t>(digit));
    key.append(field);
    return key;
}

std::u16string CutToField(std::u16string value) {
    if (value.size() <= kSensorFieldMaxChars) return value;
    size_t keep = kSensorFieldMaxChars;
    const char16_t last = value[keep - 1];
    // Drops a high surrogate left last by the cut, so a pair is never split: with a limit of 48,
    // 47 units plus a pair make 49, the cut keeps half the pair, and keep falls to 47.
    if (last >= 0xD800 && last <= 0xDBFF) --keep;
    value.resize(keep);
    return value;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// A decimal number with an optional sign and white space around it; 0 for anything else,
// including a number outside the signed 32-bit range.
int32_t ParseDefaultType(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    std::string narrow;
    for (char16_t c : text) {
        if (c > 0x7F) return 0;
        narrow.push_back(static_cast<char>(c));
    }
    // std::from_chars rejects a leading '+', so one is removed unless a '-' follows; "+1" reads as
    // 1, while "+-1" and a lone "+" fail and give 0.
    if (narrow.size() > 1 && narrow[0] == '+' && narrow[1] != '-') narrow.erase(0, 1);
    int32_t value = 0;
    const char* end = narrow.data() + narrow.size();
    const auto [stop, error] = std::from_chars(narrow.data(), end, value);
    // An out-of-range value sets an error and trailing text leaves stop short of end, so
    // "2147483648" and "1x" both give 0.
    if (error != std::errc{} || stop != end) return 0;
    return value;
}

}  // namespace

SensorConfiguration ReadSensorConfiguration(const CMuiImplLU& list) {
    SensorConfiguration configuration;
    for (int index = 1;; ++index) {
        std::u16string pid = list.Value(Key(index, u"SensorPid"));
        if (pid.empty()) break;
        SensorRecord record;
        record.sensorPid = CutToField(std::move(pid));
        record.dllName = CutToField(list.Value(Key(index, u"DllName")));
        record.sensorType = CutToField(list.Value(Key(index, u"SensorType")));
        record.defaultType = ParseDefaultType(list.Value(Key(index, u"DefaultType")));
        // Copied before the record is moved into the list; a later record marked 1 overwrites it.
        if (record.defaultType == 1) configuration.defaultRecord = record;
        configuration.records.push_back(std::move(record));
    }
    return configuration;
}

}  // namespace tarvos::ticketsvc
