#pragma once
// SensorCryptApi.dll: the vendor's cipher. key is KeyInit (32 hexadecimal digits); *outLength is
// the output buffer's size on entry and the produced length on return. Ciphertext is a random
// 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag.

#include <cstdint>

extern "C" {

int32_t EnCryptData(const char* key, const uint8_t* in, uint32_t inLength, uint8_t* out,
                    uint32_t* outLength);
int32_t DeCryptData(const char* key, const uint8_t* in, uint32_t inLength, uint8_t* out,
                    uint32_t* outLength);
}
