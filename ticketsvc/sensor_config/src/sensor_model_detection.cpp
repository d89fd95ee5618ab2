/*
 * Picks the sensor model to publish. The path overload loads the key/value list and reads its
 * records; the configuration overload first publishes the default record's type, or
 * kUnknownSensorType under kSuiteKeyPath when its library does not load or the write fails, then
 * collects present USB instance ids cut to 21 characters and publishes the first record that
 * matches a device and whose library loads. Records form the outer loop, so file order, not device
 * order, decides between two matches. With the default probe, each library tried stays loaded even
 * when no match follows.
 */
#include "sensor_config/sensor_model_detection.h"

#include "ascii_case.h"
#include "sensor_config/key_value_list.h"
#include "sensor_type_registry.h"

namespace tarvos::ticketsvc {

namespace {

bool LibraryLoads(const SensorDetectionHooks& hooks, std::u16string_view libraryName) {
    // An empty library name or a missing probe counts as not loading, so such a record never
    // publishes.
    return !libraryName.empty() && hooks.loadLibrary && hooks.loadLibrary(libraryName);
}

void Trace(const TraceSink& trace, std::string_view line) {
    if (trace) trace(line);
}

void PublishDefaultSensor(const SensorRecord& defaultRecord, const SensorDetectionHooks& hooks) {
    if (LibraryLoads(hooks, defaultRecord.dllName) &&
        PublishSensorType(kVinterraKeyPath, defaultRecord.sensorType)) {
        return;
    }
    PublishSensorType(kSuiteKeyPath, kUnknownSensorType);
}

}  // namespace

bool SensorPidMatches(std::u16string_view sensorPid, std::u16string_view instanceId) {
    // Cutting both sides to 21 makes a shorter configured value fail on length: a 10-character pid
    // against a 30-character id compares 10 units with 21 and never matches.
    return EqualsIgnoringCase(sensorPid.substr(0, kSensorPidChars),
                              instanceId.substr(0, kSensorPidChars));
}

std::vector<std::u16string> SearchFpDevices(const UsbInstanceIdSource& source,
                                            const TraceSink& trace) {
    std::vector<std::u16string> kept;
    if (source) {
        for (const std::u16string& instanceId : source()) {
            Trace(trace, "SetupDiEnumDeviceInfo success");
            if (instanceId.empty()) {
                Trace(trace, "SetupDiGetDeviceInstanceId find no device");
                continue;
            }
            kept.push_back(instanceId.substr(0, kSensorPidChars));
        }
    }
    // These two lines are written in every case, after the enumeration or without a source.
    Trace(trace, "SetupDiEnumDeviceInfo fail");
    Trace(trace, "SearchFpDevices finish");
    return kept;
}

void DetectSensorModel(const SensorConfiguration& configuration,
                       const SensorDetectionHooks& hooks) {
    PublishDefaultSensor(configuration.defaultRecord, hooks);

    const std::vector<std::u16string> devices =
        SearchFpDevices(hooks.presentUsbInstanceIds, hooks.trace);
    for (const SensorRecord& record : configuration.records) {
        for (const std::u16string& device : devices) {
            // The library is probed only after the pid matches, so non-matching records load
            // nothing.
            if (SensorPidMatches(record.sensorPid, device) && LibraryLoads(hooks, record.dllName)) {
                PublishSensorType(kVinterraKeyPath, record.sensorType);
                // Detection ends at the first match whatever PublishSensorType returns.
                return;
            }
        }
    }
}

void DetectSensorModel(std::u16string_view configPath, const SensorDetectionHooks& hooks) noexcept {
    try {
        CMuiImplLU list;
        if (!list.LoadFile(configPath)) return;
        DetectSensorModel(ReadSensorConfiguration(list), hooks);
    } catch (...) {
        // Detection is a best effort at start: whatever fails leaves the service running.
    }
}

}  // namespace tarvos::ticketsvc
