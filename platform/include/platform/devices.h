#pragma once
// The machine's simulated devices: USB devices present and the fingerprint units among them, kept
// in the machine root so that every process (the service, the biometric framework, tests and the
// tarvos-sensor command) sees the same hardware.
//
// "hardware/usb/<key>" holds a present device's instance id (UTF-8); "hardware/biometric/<unit id>"
// a fingerprint unit's instance id. ("devices" at the root is the device table, win_path.h.) Files
// appear and go by rename, so a reader never sees half a device. Instance ids compare without
// regard to case; the key of an id is the SHA-256 of its upper case form, so any id (up to 255
// characters) makes a valid file name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvos::platform {

inline constexpr size_t kMaxDeviceInstanceIdLength = 255;

// The instance ids of the USB devices present, in order of instance id.
std::vector<std::u16string> PresentUsbDeviceInstanceIds();

struct BiometricUnit {
    uint32_t unitId = 0;
    std::u16string deviceInstanceId;
};
// The fingerprint units present, in order of unit id.
std::vector<BiometricUnit> FingerprintUnits();

// Plugs a device in (again): it becomes present and, with fingerprintUnit, a fingerprint unit
// (numbered from 1, the lowest free id). Then every running service that registered for device
// notifications gets DEVICEEVENT/DBT_DEVICEARRIVAL with the instance id; returns how many did.
// Throws SystemError: kErrorInvalidParameter for an empty id, one longer than 255 characters or
// with control characters; the file system's errors (kErrorAccessDenied for an account that may
// not change the machine's devices).
int PlugDevice(std::u16string_view instanceId, bool fingerprintUnit);

// Removes a present device and its fingerprint unit, then sends DBT_DEVICEREMOVECOMPLETE like
// PlugDevice. kErrorFileNotFound (thrown) when no such device is present.
int RemoveDevice(std::u16string_view instanceId);

}  // namespace tarvos::platform
