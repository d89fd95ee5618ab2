/*
 * Tests how numbered records are read from a key/value list: their order, where reading stops,
 * which record is the default, how DefaultType is parsed and how long fields are cut.
 */
#include "sensor_config/sensor_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace tarvos::ticketsvc {
namespace {

// Appends the pairs in the given order, with no file load.
CMuiImplLU ListOf(std::initializer_list<std::pair<std::u16string, std::u16string>> pairs) {
    CMuiImplLU list;
    for (const auto& [key, value] : pairs)
        list.Append(key, value);
    return list;
}

TEST(SensorRecords, ReadInOrderUntilTheFirstEmptySensorPid) {
    // Keys match in any case; the empty I3 PID ends the list, so I4 is never read.
    const CMuiImplLU list = ListOf({
        {u"i1sensorpid", u"USB\\VID_0001&PID_0001"},
        {u"i1dllname", u"one.dll"},
        {u"I1SENSORTYPE", u"One"},
        {u"I2SensorPid", u"USB\\VID_0002"},
        {u"I2DefaultType", u"1"},
        {u"I3SensorPid", u""},
        {u"I4SensorPid", u"USB\\VID_0004"},
    });
    const SensorConfiguration configuration = ReadSensorConfiguration(list);
    ASSERT_EQ(configuration.records.size(), 2u);
    EXPECT_EQ(configuration.records[0],
              (SensorRecord{u"USB\\VID_0001&PID_0001", u"one.dll", u"One", 0}));
    // Missing name, library and type stay empty.
    EXPECT_EQ(configuration.records[1], (SensorRecord{u"USB\\VID_0002", u"", u"", 1}));
    EXPECT_EQ(configuration.defaultRecord, configuration.records[1]);
}

TEST(SensorRecords, AMissingSensorPidEndsTheListToo) {
    const CMuiImplLU list = ListOf({
        {u"I1SensorPid", u"a"},
        {u"I3SensorPid", u"c"},
        {u"I3DefaultType", u"1"},
    });
    // I2 is missing, so the I3 record and its DefaultType of 1 are never reached, and the default
    // stays a default-constructed record.
    const SensorConfiguration configuration = ReadSensorConfiguration(list);
    ASSERT_EQ(configuration.records.size(), 1u);
    EXPECT_EQ(configuration.defaultRecord, SensorRecord{});
    EXPECT_TRUE(ReadSensorConfiguration(CMuiImplLU{}).records.empty());
}

TEST(SensorRecords, TheLastRecordMarkedDefaultIsTheDefault) {
    // A DefaultType of 2 does not count; I3 replaces I1 as the default.
    const CMuiImplLU list = ListOf({
        {u"I1SensorPid", u"a"},
        {u"I1DefaultType", u"1"},
        {u"I2SensorPid", u"b"},
        {u"I2DefaultType", u"2"},
        {u"I3SensorPid", u"c"},
        {u"I3DefaultType", u"1"},
    });
    EXPECT_EQ(ReadSensorConfiguration(list).defaultRecord.sensorPid, u"c");
}

TEST(SensorRecords, DefaultTypeIsZeroUnlessItParses) {
    const std::pair<std::u16string, int32_t> cases[] = {
        {u"1", 1},
        {u" 1 ", 1},
        {u"+1", 1},
        {u"01", 1},
        {u"-3", -3},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"", 0},
        {u"abc", 0},
        {u"1x", 0},
        {u"1 1", 0},
        {u"+-1", 0},
        {u"2147483648", 0},
        {u"0x1", 0},
        {u"\uFF11", 0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const CMuiImplLU list = ListOf({{u"I1SensorPid", u"a"}, {u"I1DefaultType", text}});
        EXPECT_EQ(ReadSensorConfiguration(list).records.at(0).defaultType, expected);
    }
}

TEST(SensorRecords, FieldsKeepAtMost48Characters) {
    const std::u16string exact(48, u'e');
    const std::u16string longer = std::u16string(48, u'l') + u"cut";
    // A surrogate pair across the limit is dropped whole, never split.
    const std::u16string pair = std::u16string(47, u'p') + u"\U0001F512" + u"x";

    const CMuiImplLU list = ListOf({
        {u"I1SensorPid", longer},
        {u"I1DllName", exact},
        {u"I1SensorType", pair},
    });
    // 47 units plus the two of the pair make 49, and the "x" makes 50; cutting at 48 would leave
    // the first half of the pair, so 47 remain.
    const SensorRecord record = ReadSensorConfiguration(list).records.at(0);
    EXPECT_EQ(record.sensorPid, std::u16string(48, u'l'));
    EXPECT_EQ(record.dllName, exact);
    EXPECT_EQ(record.sensorType, std::u16string(47, u'p'));
}

}  // namespace
}  // namespace tarvos::ticketsvc
