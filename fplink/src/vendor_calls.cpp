/*
 * Runs the SensorCryptApi cipher entries with KEY_INIT refreshed before each call. It also
 * provides the two helpers that split deciphered replies of the form "stamp;payload".
 */
#include "vendor_calls.h"

#include <cstring>
#include <vector>

#include "fplink/fplink.h"
#include "key_init.h"

namespace tarvos::fplink {
namespace {

std::optional<std::string> RunCipher(VendorApiBinding& crypto, const char* entry,
                                     const std::string& input) {
    // The key is reread before every call, so the cipher uses the installation's current value, or
    // an empty key when it cannot be read.
    RefreshKeyInit();
    std::vector<uint8_t> out(kReplyBufferSize, 0);
    uint32_t length = kReplyBufferSize;
    const int32_t result = crypto.Call<CipherFn>(entry, COrbisFingerprintDevice::KEY_INIT,
                                                 reinterpret_cast<const uint8_t*>(input.data()),
                                                 uint32_t(input.size()), out.data(), &length);
    // A missing entry makes Call return -1, so it also gives nullopt, as does a reported length
    // past the 1024-byte buffer.
    if (result != 0 || length > out.size()) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

}  // namespace

std::optional<std::string> Encipher(VendorApiBinding& crypto, const std::string& plain) {
    return RunCipher(crypto, "EnCryptData", plain);
}

std::optional<std::string> Decipher(VendorApiBinding& crypto, const std::string& cipher) {
    return RunCipher(crypto, "DeCryptData", cipher);
}

std::string AfterFirstSemicolon(const std::string& text) {
    const auto at = text.find(';');
    // Example: "ABC;pw;x" gives "pw;x".
    return at == std::string::npos ? text : text.substr(at + 1);
}

std::string UpToFirstZero(const std::string& bytes) {
    // c_str() stops at the first zero byte: "ABC" followed by two zero bytes gives "ABC".
    return bytes.substr(0, std::strlen(bytes.c_str()));
}

}  // namespace tarvos::fplink
