/*
 * Writes a sensor model name as a string value under an existing machine registry key, in the
 * 32-bit view.
 */
#include "sensor_type_registry.h"

#include "platform/registry.h"
#include "sensor_config/sensor_model_detection.h"

namespace tarvos::ticketsvc {

namespace registry = platform::registry;

bool PublishSensorType(std::u16string_view keyPath, std::u16string_view sensorType) {
    if (sensorType.empty()) return false;
    registry::Key key;
    // Open, not Create: a missing key makes the call fail, and no key is ever made here.
    if (registry::Key::Open(registry::Root::kLocalMachine, keyPath,
                            registry::kSetValue | registry::kView32, key) != 0) {
        return false;
    }
    return key.SetString(kSensorTypeValueName, sensorType) == 0;
}

}  // namespace tarvos::ticketsvc
