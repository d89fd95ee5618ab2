#pragma once
// The entries of the vendor libraries, as the bank and its cipher export them. Every result is a
// 32-bit signed integer, 0 for success.

#include <cstdint>
#include <optional>
#include <string>

#include "fplink/vendor_api_binding.h"

namespace tarvos::fplink {

inline constexpr char kBankLibrary[] = "SensorBankApi";
inline constexpr char kCryptLibrary[] = "SensorCryptApi";

using VerifyReplyCallback = int32_t (*)(const uint8_t* reply, uint32_t length);

using GetTimeStampFn = int32_t(uint8_t* buffer, uint32_t* length);
using SetPasswordFn = int32_t(int32_t slot, const uint8_t* payload, uint32_t length);
using GetPasswordFn = int32_t(int32_t slot, const uint8_t* token, uint32_t tokenLength,
                              uint8_t* out, uint32_t* outLength);
using DelPasswordFn = int32_t(int32_t slot, const uint8_t* token, uint32_t tokenLength);
using FPVerifyFn = int32_t(VerifyReplyCallback callback, int32_t mode, const uint8_t* token,
                           uint32_t tokenLength);
using FPVerifyAbortFn = int32_t(int32_t mode, const uint8_t* token, uint32_t tokenLength);
using NoArgumentFn = int32_t();
using CipherFn = int32_t(const char* key, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t* outLength);

// Vendor results the library tells apart.
inline constexpr int32_t kSlotEmpty = 4;
inline constexpr int32_t kVerifyInProgress = 12;  // ERR_FP_INPROCESS
inline constexpr int32_t kProfile21 = 21;
inline constexpr uint32_t kReplyBufferSize = 1024;
inline constexpr int32_t kVerifyMode = 1;

// Enciphers (or deciphers) bytes with the shared key through a SensorCryptApi binding; nullopt when
// the call fails.
std::optional<std::string> Encipher(VendorApiBinding& crypto, const std::string& plain);
std::optional<std::string> Decipher(VendorApiBinding& crypto, const std::string& cipher);

// Everything after the first ';' (the whole text when it holds none).
std::string AfterFirstSemicolon(const std::string& text);

// The text up to its first zero byte.
std::string UpToFirstZero(const std::string& bytes);

}  // namespace tarvos::fplink
