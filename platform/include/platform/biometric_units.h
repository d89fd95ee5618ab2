#pragma once
// The biometric framework of the machine ("winbio.dll" in the product folder): the units it knows,
// loaded at run time by name. C types only, so that the library's boundary is plain C.
//
//   int32_t WinBioEnumBiometricUnits(uint32_t factor, BiometricUnitSchema** units, size_t* count);
//       Fills *units with an array of *count units of the biometric factor (kBiometricFactor...),
//       to be released with WinBioFree; no units give a null array and a count of 0. Returns
//       kBiometricOk or a negative HRESULT-like code.
//   void WinBioFree(void* address);

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kBiometricFactorFingerprint = 8,
    kBiometricDeviceInstanceIdChars = 256,  // 255 characters and the terminating zero
};

// HRESULT-like results.
enum {
    kBiometricOk = 0,
};
#define BIOMETRIC_E_POINTER ((int32_t)0x80004003)
#define BIOMETRIC_E_FAIL ((int32_t)0x80004005)
#define BIOMETRIC_E_OUTOFMEMORY ((int32_t)0x8007000E)

typedef struct BiometricUnitSchema {
    uint32_t unitId;
    uint32_t biometricFactor;
    // The device instance id of the sensor, e.g. "USB\VID_1234&PID_5678\0001", zero-terminated.
    char16_t deviceInstanceId[kBiometricDeviceInstanceIdChars];
    char16_t description[kBiometricDeviceInstanceIdChars];
} BiometricUnitSchema;

typedef int32_t (*WinBioEnumBiometricUnitsFunction)(uint32_t factor, BiometricUnitSchema** units,
                                                    size_t* count);
typedef void (*WinBioFreeFunction)(void* address);

#ifdef __cplusplus
}
#endif
