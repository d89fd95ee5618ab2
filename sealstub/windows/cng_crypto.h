#pragma once
// The payload engine's cipher primitives from Windows CNG (bcrypt.dll): AES in ECB mode, MD5 and
// SHA-1. CFB with 128-bit feedback is composed from AES-ECB here, because CNG's own CFB mode feeds
// back 8 bits unless told otherwise, and wine's bcrypt offers only that.

#include <span>
#include <string_view>

#include "payload_engine.h"
#include "platform/secret.h"

namespace tarvos::sealstub::windows {

class CngCrypto final : public PayloadCrypto {
public:
    platform::SecretBytes UnwrapKey(std::span<const uint8_t> wrapped,
                                    std::span<const uint8_t> key) override;
    std::unique_ptr<DataDecryptor> NewDecryptor(std::span<const uint8_t> fileKey) override;
    std::unique_ptr<RunningSha1> NewSha1() override;
};

// The password key of a password: its ANSI code-page bytes (unmappable characters become '?'),
// their MD5 padded with 0x01 to keyLength bytes, encrypted under itself with AES-CFB and the fixed
// IV. Throws PayloadFailure.
platform::SecretBytes PasswordKey(std::wstring_view password, uint32_t keyLength);

}  // namespace tarvos::sealstub::windows
