// "winbio.dll": the machine's biometric framework, over the simulated fingerprint units of the
// machine root (platform/devices.h). A plain C boundary: no exception leaves it, memory it hands
// out is released with WinBioFree.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/biometric_units.h"
#include "platform/devices.h"

// Lists the machine's simulated fingerprint units across a plain C boundary, filling one zeroed
// array of BiometricUnitSchema entries that the caller later passes to WinBioFree. Any exception
// inside becomes BIOMETRIC_E_FAIL, and the outputs stay null and zero unless the whole array is
// built.
#define WINBIO_API extern "C" __attribute__((visibility("default")))

WINBIO_API int32_t WinBioEnumBiometricUnits(uint32_t factor, BiometricUnitSchema** units,
                                            size_t* count) {
    if (units == nullptr || count == nullptr) return BIOMETRIC_E_POINTER;
    *units = nullptr;
    *count = 0;
    try {
        // A factor mask without the fingerprint bit is a success with zero units, not an error.
        if ((factor & kBiometricFactorFingerprint) == 0) return kBiometricOk;
        const auto found = tarvos::platform::FingerprintUnits();
        if (found.empty()) return kBiometricOk;
        auto* array = static_cast<BiometricUnitSchema*>(
            std::calloc(found.size(), sizeof(BiometricUnitSchema)));
        if (array == nullptr) return BIOMETRIC_E_OUTOFMEMORY;
        for (size_t i = 0; i < found.size(); ++i) {
            BiometricUnitSchema& unit = array[i];
            unit.unitId = found[i].unitId;
            unit.biometricFactor = kBiometricFactorFingerprint;
            const std::u16string& id = found[i].deviceInstanceId;
            // At most one character fewer than the field holds is copied; calloc's zero fill
            // supplies the terminator.
            const size_t length = std::min(id.size(), size_t(kBiometricDeviceInstanceIdChars - 1));
            std::copy_n(id.begin(), length, unit.deviceInstanceId);
            constexpr char16_t kDescription[] = u"Simulated fingerprint sensor";
            // The copy includes the literal's terminating zero.
            std::copy(std::begin(kDescription), std::end(kDescription), unit.description);
        }
        *units = array;
        *count = found.size();
        return kBiometricOk;
    } catch (...) {
        return BIOMETRIC_E_FAIL;
    }
}

WINBIO_API void WinBioFree(void* address) {
    std::free(address);
}
