/*
 * Reads and creates the installation's KeyInit, a hexadecimal text stored as a string value under
 * the vendor key in the 32-bit view of HKLM. ReadKeyInit returns the value only when it passes
 * IsKeyInitText. InstallKeyInit keeps a valid value that is already present; otherwise it writes
 * fresh random digits and reads the registry back, so what it returns always comes from the
 * registry.
 */
#include "fpvendor/key_init.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "platform/registry.h"
#include "platform/text.h"

namespace tarvos::fpvendor {
namespace {

namespace reg = platform::registry;

std::string RandomKeyText() {
    // The array holds kKeyInitDigits / 2 bytes, because each byte becomes two digits.
    std::array<uint8_t, kKeyInitDigits / 2> bytes{};
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) {
        throw std::runtime_error("no random bytes for KeyInit");
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const uint8_t b : bytes) {
        // The high nibble comes first, so byte 0x3C becomes "3C"; digits are written in upper
        // case, while IsKeyInitText also accepts lower case.
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 15]);
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return text;
}

}  // namespace

bool IsKeyInitText(std::string_view text) {
    if (text.size() != kKeyInitDigits) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

std::optional<std::string> ReadKeyInit() {
    reg::Key key;
    if (reg::Key::Open(reg::Root::kLocalMachine, kVendorKeyPath, reg::kQueryValue | reg::kView32,
                       key) != 0) {
        return std::nullopt;
    }
    const std::optional<std::u16string> value = key.GetString(kKeyInitValueName);
    if (!value) return std::nullopt;
    std::string text = platform::WideToUtf8(*value);
    // A value of the wrong length or with a non-hexadecimal character reads as absent, so
    // InstallKeyInit writes a new one over it.
    if (!IsKeyInitText(text)) return std::nullopt;
    return text;
}

std::string InstallKeyInit() {
    if (std::optional<std::string> present = ReadKeyInit()) return *present;
    reg::Key key;
    if (reg::Key::Create(reg::Root::kLocalMachine, kVendorKeyPath,
                         reg::kQueryValue | reg::kSetValue | reg::kView32, key) != 0) {
        throw std::runtime_error("cannot create the vendor key in HKLM (administrator needed)");
    }
    const std::string text = RandomKeyText();
    if (key.SetString(kKeyInitValueName, platform::Utf8ToWide(text)) != 0) {
        throw std::runtime_error("cannot write KeyInit to HKLM (administrator needed)");
    }
    // Another installer may have raced us; whatever the registry holds now is the value in force.
    std::optional<std::string> written = ReadKeyInit();
    if (!written) throw std::runtime_error("KeyInit could not be read back");
    return *written;
}

}  // namespace tarvos::fpvendor
