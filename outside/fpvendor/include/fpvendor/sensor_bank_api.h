#pragma once
// SensorBankApi.dll: the password bank of the fingerprint vendor. Every result is 0 on success or
// a VendorStatus (fpvendor/vendor_status.h). Tokens and payloads are enciphered with
// SensorCryptApi under KeyInit; a stamp from GetTimeStamp proves one request fresh, once.

#include <cstdint>

extern "C" {

typedef int32_t (*FPVerifyCallback)(const uint8_t* reply, uint32_t length);

int32_t GetTimeStamp(uint8_t* buffer, uint32_t* length);
int32_t SetPassword(int32_t slot, const uint8_t* payload, uint32_t length);
int32_t GetPassword(int32_t slot, const uint8_t* token, uint32_t tokenLength, uint8_t* out,
                    uint32_t* outLength);
int32_t DelPassword(int32_t slot, const uint8_t* token, uint32_t tokenLength);
int32_t FPVerify(FPVerifyCallback callback, int32_t mode, const uint8_t* token,
                 uint32_t tokenLength);
int32_t FPVerifyAbort(int32_t mode, const uint8_t* token, uint32_t tokenLength);
int32_t IsUserProfileExist(void);
int32_t ConnectPNServer(void);
int32_t DisConnectPNServer(void);
}
