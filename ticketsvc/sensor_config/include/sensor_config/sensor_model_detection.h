#pragma once
// Detection of the fingerprint sensor model at service start: which configured sensor is present,
// published as the REG_SZ value "SensorType" in the 32-bit view of HKEY_LOCAL_MACHINE.
//
//   1. The default sensor (the record marked DefaultType 1): when its library loads, its model
//      goes to "Software\Qarnco Vinterra"; when it has no library, the library does not load or
//      that write fails, "Unknown" goes to "Software\Qarnco Tarvos".
//   2. Then the present USB devices: the first record, in file order, that agrees with a device's
//      instance id over their first 21 characters (ignoring case) and whose library loads
//      publishes its model under "Software\Qarnco Vinterra", and detection ends.
//
// The keys must exist already: detection never creates them, and an empty model name is never
// written. Any failure ends detection quietly; what was written before stays.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sensor_config/library_probe.h"
#include "sensor_config/sensor_record.h"
#include "sensor_config/sensor_trace.h"

namespace tarvos::ticketsvc {

inline constexpr std::u16string_view kVinterraKeyPath = u"Software\\Qarnco Vinterra";
inline constexpr std::u16string_view kSuiteKeyPath = u"Software\\Qarnco Tarvos";
inline constexpr std::u16string_view kSensorTypeValueName = u"SensorType";
inline constexpr std::u16string_view kUnknownSensorType = u"Unknown";
// How much of a USB device instance id identifies a sensor model.
inline constexpr size_t kSensorPidChars = 21;

// Whether the named vendor library loads (and then it stays loaded).
using LibraryProbe = std::function<bool(std::u16string_view libraryName)>;
// The instance ids of the present devices of the USB device interface class, in enumeration
// order; an empty entry stands for a device whose id could not be read.
using UsbInstanceIdSource = std::function<std::vector<std::u16string>()>;

struct SensorDetectionHooks {
    LibraryProbe loadLibrary = LoadLibraryFromProductFolder;
    // Without a source no USB device is looked at.
    UsbInstanceIdSource presentUsbInstanceIds;
    TraceSink trace = DefaultTraceSink();
};

// Reads the configuration file (a Windows path) and publishes the sensor model as above.
void DetectSensorModel(std::u16string_view configPath, const SensorDetectionHooks& hooks) noexcept;

// The same from configuration already read.
void DetectSensorModel(const SensorConfiguration& configuration, const SensorDetectionHooks& hooks);

// Whether a configured SensorPid names the device with this instance id: both cut to their first
// 21 characters, they are equal ignoring case. A configured value shorter than that matches only
// an instance id of exactly that value.
bool SensorPidMatches(std::u16string_view sensorPid, std::u16string_view instanceId);

// The present USB devices' instance ids cut to 21 characters, with the progress lines in
// enumeration order; devices without an id are left out.
std::vector<std::u16string> SearchFpDevices(const UsbInstanceIdSource& source,
                                            const TraceSink& trace);

}  // namespace tarvos::ticketsvc
