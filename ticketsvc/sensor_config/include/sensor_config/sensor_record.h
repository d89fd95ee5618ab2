#pragma once
// The sensors a configuration file lists, for i = 1, 2, ... until "I<i>SensorPid" is missing or
// empty:
//   I<i>SensorPid     the first 21 characters of the sensor's USB device instance id
//   I<i>DllName       the file name of the sensor's vendor library
//   I<i>SensorType    the sensor model name to publish
//   I<i>DefaultType   decimal; 1 marks the default sensor

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sensor_config/key_value_list.h"

namespace tarvos::ticketsvc {

// Longest text a record field keeps; a longer value is cut to this many UTF-16 units (one less
// when the cut would split a surrogate pair).
inline constexpr size_t kSensorFieldMaxChars = 48;

struct SensorRecord {
    std::u16string sensorPid;
    std::u16string dllName;
    std::u16string sensorType;
    int32_t defaultType = 0;

    bool operator==(const SensorRecord&) const = default;
};

struct SensorConfiguration {
    std::vector<SensorRecord> records;  // in file order
    // A copy of the last record marked with DefaultType 1; all empty when none is.
    SensorRecord defaultRecord;
};

SensorConfiguration ReadSensorConfiguration(const CMuiImplLU& list);

}  // namespace tarvos::ticketsvc
