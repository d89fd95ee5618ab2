#pragma once
// The results of the vendor's libraries (SensorBankApi, SensorCryptApi): 0 is success.

#include <cstdint>

namespace tarvos::fpvendor {

enum VendorStatus : int32_t {
    kOk = 0,
    kFailed = 1,              // anything not listed below; also "no profile" for IsUserProfileExist
    kInvalidArgument = 2,     // null pointer, bad length, slot out of range
    kServiceUnavailable = 3,  // the bank service could not be reached or started
    kSlotEmpty = 4,
    kTokenRefused = 6,  // not authentic under KeyInit, not a stamp the bank issued, or used
    kBufferTooSmall = 7,
    kNoKeyInit = 8,              // the installation has no KeyInit
    kStorageFailed = 9,          // the password bank file could not be read or written
    kAuthenticationFailed = 10,  // ciphertext that does not authenticate
    kCryptoFailed = 11,
    kVerifyInProcess = 12,  // ERR_FP_INPROCESS
    kVerifyAborted = 13,    // between the service and SensorBankApi only
    kProfileState21 = 21,   // IsUserProfileExist: a profile the sensor cannot use yet
};

}  // namespace tarvos::fpvendor
