#pragma once

#include <string_view>

namespace tarvos::ticketsvc {

// Writes "SensorType" under an existing key of HKEY_LOCAL_MACHINE in the 32-bit view. False when
// the key is missing or cannot be written, and for an empty model name.
bool PublishSensorType(std::u16string_view keyPath, std::u16string_view sensorType);

}  // namespace tarvos::ticketsvc
