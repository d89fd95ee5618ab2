// SensorCryptApi.dll: the export boundary of the bank cipher.

#include <algorithm>
#include <cstring>

#include "bank_cipher.h"
#include "export_boundary.h"
#include "fpvendor/sensor_crypt_api.h"
#include "fpvendor/vendor_status.h"

namespace {

using namespace tarvos::fpvendor;

// Far beyond anything the bank exchanges; keeps lengths well inside OpenSSL's int.
constexpr uint32_t kMaxInput = 16 * 1024 * 1024;

// A null input is allowed only with length zero; out and outLength may not be null, and inputs
// over 16 MiB are refused.
bool ValidArguments(const char* key, const uint8_t* in, uint32_t inLength, const uint8_t* out,
                    const uint32_t* outLength) {
    return key != nullptr && (in != nullptr || inLength == 0) && out != nullptr &&
           outLength != nullptr && inLength <= kMaxInput;
}

// On a short buffer, the needed size goes into *outLength and nothing is copied, so the caller can
// retry with that size.
int32_t Deliver(const std::vector<uint8_t>& result, uint8_t* out, uint32_t* outLength) {
    if (result.size() > *outLength) {
        *outLength = uint32_t(result.size());
        return kBufferTooSmall;
    }
    std::copy(result.begin(), result.end(), out);
    *outLength = uint32_t(result.size());
    return kOk;
}

}  // namespace

// *outLength is the buffer size on entry and the written or required size on return; the output is
// nonce, ciphertext and tag.
extern "C" __attribute__((visibility("default"))) int32_t EnCryptData(
    const char* key, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLength) {
    return Guarded(kCryptoFailed, [&]() -> int32_t {
        if (!ValidArguments(key, in, inLength, out, outLength)) return kInvalidArgument;
        const std::optional<cipher::BankKey> bankKey = cipher::DeriveKey(key);
        if (!bankKey) return kInvalidArgument;
        // The size is checked before sealing, so no encryption is wasted on a buffer that is too
        // small: 100 input bytes need 128.
        if (uint64_t(inLength) + cipher::kOverhead > *outLength) {
            *outLength = inLength + uint32_t(cipher::kOverhead);
            return kBufferTooSmall;
        }
        return Deliver(cipher::Seal(*bankKey, std::span(in, inLength)), out, outLength);
    });
}

extern "C" __attribute__((visibility("default"))) int32_t DeCryptData(
    const char* key, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t* outLength) {
    return Guarded(kCryptoFailed, [&]() -> int32_t {
        if (!ValidArguments(key, in, inLength, out, outLength)) return kInvalidArgument;
        const std::optional<cipher::BankKey> bankKey = cipher::DeriveKey(key);
        if (!bankKey) return kInvalidArgument;
        // Anything shorter than 28 bytes cannot hold a nonce and a tag, so it is reported as an
        // authentication failure, not as a bad argument.
        if (inLength < cipher::kOverhead) return kAuthenticationFailed;
        if (inLength - cipher::kOverhead > *outLength) {
            *outLength = inLength - uint32_t(cipher::kOverhead);
            return kBufferTooSmall;
        }
        std::optional<std::vector<uint8_t>> plain = cipher::Open(*bankKey, std::span(in, inLength));
        if (!plain) return kAuthenticationFailed;
        const int32_t status = Deliver(*plain, out, outLength);
        // The decrypted copy is wiped after delivery, whether or not it fit.
        OPENSSL_cleanse(plain->data(), plain->size());
        return status;
    });
}
