#pragma once
// FpLink.dll: a fingerprint stands in for a typed password. The library drives the fingerprint
// vendor's password bank (the bank service "PNSVC.exe", reached through the vendor libraries
// SensorBankApi and SensorCryptApi, loaded by name when first needed): it stores the user's
// password, sealed by the key store, in the bank's slot 1 and hands it back after a verified
// fingerprint.
//
// Every exchange with the bank carries a fresh time stamp of the bank's, enciphered with the key
// shared with the vendor (KEY_INIT, a setting of the vendor's installation).

#include <stdint.h>

#ifdef __cplusplus
#include <memory>
#include <string>

#include "fplink/vendor_api_binding.h"

#define DERA_EXTERN_C extern "C"
#else
#define DERA_EXTERN_C
#endif

#define DERA_API DERA_EXTERN_C __attribute__((visibility("default")))

// Called after a verified fingerprint with the passwords of slot 1 and slot 2 (ANSI, may be empty).
typedef void (*DERA_SuccessCallback)(const char* slot1, const char* slot2);
// Called when the verification failed, with its code (see DERA_Verify and Verify).
typedef void (*DERA_FailureCallback)(int32_t code);

// Device status bits (DERA_GetFPDeviceStatus).
#define FPS_INSTALLED 0x01u
#define FPS_PROFILE 0x02u
#define FPS_PASSWORD 0x08u
#define FPS_READY 0x20u
#define FPS_PROFILE_21 0x40u

DERA_API int32_t DERA_Initialize(void);
DERA_API int32_t DERA_Release(void);
DERA_API int32_t DERA_IsDriverInstalled(void);
DERA_API uint32_t DERA_GetFPDeviceStatus(void);
DERA_API int32_t DERA_SetDefPwd(const char* password);
DERA_API int32_t DERA_SetSuPwd(const char* password);
DERA_API int32_t DERA_SetSuPwdNonCypher(const char* password);
DERA_API int32_t DERA_SetFPPwd(int32_t ignored, const char* password);
DERA_API int32_t DERA_DelFPPwd(int32_t slot);
DERA_API int32_t DERA_IsSuPwdOK(void);
// Runs a verification; its outcome arrives through the callbacks: success with the unsealed
// passwords, or failure 5 (mismatch, an unknown answer, or a reply that is not the answer to this
// verification) or 20 (time-out).
DERA_API int32_t DERA_Verify(DERA_SuccessCallback success, DERA_FailureCallback failure);
DERA_API int32_t DERA_AbortToVerify(void);
DERA_API void DERA_KillOrbis_PNSVC(void);

#ifdef __cplusplus

// A fingerprint device as the suite's callers see it.
class __attribute__((visibility("default"))) CFingerprintDevice {
public:
    virtual ~CFingerprintDevice();
    virtual int32_t Verify() = 0;
    virtual int32_t AbortToVerify() = 0;
    virtual int32_t IsReady() = 0;
    virtual uint32_t GetCurrentStatus() const = 0;

protected:
    CFingerprintDevice() = default;
    CFingerprintDevice(const CFingerprintDevice&) = default;
    CFingerprintDevice& operator=(const CFingerprintDevice&) = default;
};

// The vendor's bank as a device. Verify's outcome goes to the callbacks DERA_Verify set: success
// with the stored texts of slots 1 and 2 (as stored: still sealed), or failure 1 (the reply is not
// the answer to this verification), 2 (mismatch) or 3 (anything else).
class __attribute__((visibility("default"))) COrbisFingerprintDevice : public CFingerprintDevice {
public:
    // The key shared with the vendor's cipher: 32 hexadecimal digits, read from the vendor's
    // installation when the library is loaded (empty when the vendor is not installed).
    static const char* KEY_INIT;
    static constexpr uint32_t TIME_STAMP_LENGTH = 14;
    static constexpr uint32_t RETRY_DELAY_MILLISECONDS = 500;

    COrbisFingerprintDevice();
    COrbisFingerprintDevice(const COrbisFingerprintDevice& other);
    COrbisFingerprintDevice& operator=(const COrbisFingerprintDevice& other);
    ~COrbisFingerprintDevice() override;

    int32_t Verify() override;
    int32_t AbortToVerify() override;
    int32_t IsReady() override;
    uint32_t GetCurrentStatus() const override;
    int32_t IsUserProfileExist();
    COrbisFingerprintDevice& UpdateCurrentStatus();
    int32_t SetPwdToPwdBank(int32_t slot, const char16_t* password);
    int32_t OnVerifyPassword(const uint8_t* reply, uint32_t length);
    int32_t OnVerifyPwd(const uint8_t* reply, uint32_t length);

    struct CallbackBinder;

private:
    std::string getTimeStamp();
    std::u16string getPwdFromPwdBank(int32_t slot);
    int32_t IsPwdConsistency();
    // The time stamp enciphered with KEY_INIT.
    std::string EncipheredToken(const std::string& stamp);

    int32_t m_lastResult = 0;
    tarvos::fplink::VendorApiBinding m_keyMngr;
    tarvos::fplink::VendorApiBinding m_crypto;
    uint32_t m_nCurrentDeviceStatus = 0;
    std::shared_ptr<CallbackBinder> m_binder;
};

#endif
