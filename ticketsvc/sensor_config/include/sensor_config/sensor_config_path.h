#pragma once
// Where the fingerprint package keeps its sensor configuration file. The file's presence at
// service start is what turns the service's fingerprint features on.

#include <string>

namespace tarvos::ticketsvc {

// The common program files folder: "Common Files" in the Program Files folder
// ("C:\Program Files\Common Files"), without a trailing backslash.
std::u16string CommonProgramFilesFolder();

// "<common program files>\Qarnco\Services\QarnSensorConfig.xml" (a Windows path).
std::u16string SensorConfigFilePath();

// Whether the sensor configuration file exists; false as well when its path cannot be mapped.
bool SensorConfigFileExists();

}  // namespace tarvos::ticketsvc
