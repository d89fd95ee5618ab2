// The DERA_ exports: the library's device object and a binding of its own to the bank, both made
// when the library is loaded and freed when it is unloaded.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fingerprint_exception.h"
#include "fplink/fplink.h"
#include "key_init.h"
#include "keyvault/keyvault.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "vendor_calls.h"
#include "verify_callbacks.h"

using namespace tarvos::fplink;
namespace platform = tarvos::platform;

namespace {

// Sized for 31 characters plus a terminating zero; the strncpy limit below never writes the last
// byte.
constexpr size_t kPasswordBufferSize = 32;
// FlatToken enciphers exactly this many bytes whatever length the bank reports: 14 for
// verification, 16 for fetch and delete.
constexpr uint32_t kFlatStampBytes = 14;
constexpr uint32_t kLongStampBytes = 16;
constexpr int32_t kSealMode = 1;
constexpr int32_t kUnsealMode = 0;

// The lock guards only the device; the bank binding here is called by FlatToken, DERA_Verify,
// DERA_DelFPPwd and DERA_Initialize/DERA_Release without taking it.
struct LibraryState {
    std::mutex lock;  // the device object is used by one export at a time
    COrbisFingerprintDevice device;
    VendorApiBinding bank{kBankLibrary};
};

// As a function-local static it is built on the first call to State(), with thread-safe
// initialization.
LibraryState& State() {
    static LibraryState state;
    return state;
}

// The pointer is valid only while the string lives unchanged.
const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// The bank's time stamp in a zeroed buffer of `bytes` + 1 with that length, enciphered as `bytes`
// bytes (the stamp followed by zero bytes when the stamp is shorter). Also hands the stamp out.
std::string FlatToken(VendorApiBinding& crypto, uint32_t bytes, std::string* stamp = nullptr) {
    // The GetPassword check runs before GetTimeStamp, so a bank that cannot be loaded, or lacks
    // that entry, fails as kBankEntriesMissing before any vendor call.
    if (!State().bank.Has("GetPassword")) throw CFingerprintException(kBankEntriesMissing, -1);
    // The extra zero byte keeps the stamp terminated even when the bank fills all `bytes`.
    std::vector<uint8_t> buffer(bytes + 1, 0);
    uint32_t length = bytes;
    const int32_t result =
        State().bank.Call<GetTimeStampFn>("GetTimeStamp", buffer.data(), &length);
    if (result != 0) throw CFingerprintException(kTimeStampFailed, result);
    // Example: a 12-character stamp with bytes 14 is enciphered as those 12 characters plus 2 zero
    // bytes; the length the bank wrote back is not used.
    const std::string raw(reinterpret_cast<const char*>(buffer.data()), bytes);
    // The handed-out copy drops the zero padding, so it can be compared with the deciphered reply
    // text.
    if (stamp != nullptr) *stamp = UpToFirstZero(raw);
    auto token = Encipher(crypto, raw);
    if (!token) throw CFingerprintException(kTimeStampFailed, -1);
    return *token;
}

// Fetches a slot through the flat binding and unseals it; empty when anything fails. Passwords
// coming this way have at most 31 characters.
std::string GetPwdFromPwdBankEx(int32_t slot) {
    // Zeroed so that every early return and every caught failure yields an empty string.
    char output[kPasswordBufferSize] = {};
    try {
        VendorApiBinding crypto(kCryptLibrary);
        const std::string token = FlatToken(crypto, kLongStampBytes);
        std::vector<uint8_t> reply(kReplyBufferSize, 0);
        uint32_t length = kReplyBufferSize;
        // The result is not checked; a failed call leaves a reply that will not decipher to
        // "stamp;sealed", and the function then returns empty.
        State().bank.Call<GetPasswordFn>("GetPassword", slot, Bytes(token), uint32_t(token.size()),
                                         reply.data(), &length);
        // A length beyond the 1024-byte buffer is treated as an empty reply instead of being read
        // past the end.
        if (length > reply.size()) length = 0;
        const auto plain =
            Decipher(crypto, std::string(reinterpret_cast<const char*>(reply.data()), length));
        const std::string text = plain ? UpToFirstZero(*plain) : std::string();
        const auto semicolon = text.find(';');
        // There must be a ';' followed by at least one character: "abc" and "abc;" both give an
        // empty result.
        if (semicolon == std::string::npos || semicolon + 1 == text.size()) return {};
        const std::string sealed = text.substr(semicolon + 1);
        uint32_t error = 0;
        const char* unsealed =
            RIZU_SealData(sealed.c_str(), int32_t(sealed.size()), kUnsealMode, &error);
        if (unsealed == nullptr) return {};
        // At most 31 characters are copied and the final byte stays zero, so a longer password is
        // cut to 31.
        std::strncpy(output, unsealed, sizeof output - 1);
    } catch (const std::exception&) {
    }
    return output;
}

// The thread's last system error, or, when that is 0, the failure's own number: a caught failure
// never reads as success.
int32_t FailureResult(const std::exception& failure) {
    // Example: a last error of 5 returns 5; with none, a CFingerprintException returns its failure
    // number, such as 6201.
    if (const uint32_t last = platform::LastError(); last != 0) return int32_t(last);
    if (const auto* fingerprint = dynamic_cast<const CFingerprintException*>(&failure)) {
        return int32_t(fingerprint->Failure());
    }
    return -1;
}

// Seals the password and stores it in slot 1; the message names the export when sealing fails.
int32_t StorePassword(const char* password, const char* messageTitle, bool seal) {
    try {
        // A null or empty password stores nothing and reports success (0).
        if (password == nullptr || *password == '\0') return 0;
        std::string stored = password;
        if (seal) {
            uint32_t error = 0;
            // A length of -1 hands the zero-terminated password over whole.
            const char* sealed = RIZU_SealData(password, -1, kSealMode, &error);
            if (sealed == nullptr) {
                if (messageTitle != nullptr) {
                    // The suite's message box: on this platform the caller's error stream, until
                    // the window framework offers one to a library without a window.
                    std::fprintf(stderr, "%s: call RIZU_SealData, error code = [%d]\n",
                                 messageTitle, int(error));
                }
                return -1;
            }
            stored = sealed;
        }
        // The device turns this UTF-16 text back into ANSI before enciphering it.
        const std::u16string text = platform::AnsiToWide(stored);
        // Only the device call is locked; sealing and conversion run unlocked.
        const std::lock_guard guard(State().lock);
        // SetPwdToPwdBank either returns 1 or throws, so vendor failures reach the caller through
        // FailureResult.
        return State().device.SetPwdToPwdBank(1, text.c_str()) == 1 ? 0 : -1;
    } catch (const std::exception& failure) {
        return FailureResult(failure);
    }
}

// FPVerify calls this with the enciphered reply "stamp;code"; it reports through the registered
// callbacks and always returns 0 to the bank.
int32_t VerifyPasswordCallBack(const uint8_t* reply, uint32_t length) {
    VendorApiBinding crypto(kCryptLibrary);
    const auto plain = Decipher(crypto, std::string(reinterpret_cast<const char*>(reply), length));
    const std::string text = plain ? UpToFirstZero(*plain) : std::string();
    const std::string code = AfterFirstSemicolon(text);
    // A reply that does not carry this verification's stamp is somebody else's (a replay): it
    // never releases the passwords.
    const std::string sent = LastStamp(VerifyPath::kFlat);
    // Example with the remembered stamp "ABC": "ABC;0" passes, while "ABX;0", "ABC" and "ABCD;0"
    // fail. The size test keeps text[sent.size()] in range.
    if (sent.empty() || text.compare(0, sent.size(), sent) != 0 || text.size() <= sent.size() ||
        text[sent.size()] != ';') {
        CallFailure(5);
    } else if (code == "5") {
        CallFailure(5);
    } else if (code == "20") {
        CallFailure(20);
    } else if (code == "0") {
        // These fetches go through the flat path, each with its own cipher binding and without the
        // device lock; each value is empty on any failure.
        const std::string slot1 = GetPwdFromPwdBankEx(1);
        const std::string slot2 = GetPwdFromPwdBankEx(2);
        CallSuccess(slot1, slot2);
    } else {
        CallFailure(5);
    }
    return 0;
}

// A key that cannot be opened counts as off.
bool UserAccountControlOn() {
    platform::registry::Key key;
    if (platform::registry::Key::Open(
            platform::registry::Root::kLocalMachine,
            u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
            platform::registry::kRead | platform::registry::kView64, key) != 0) {
        return false;
    }
    // Only a DWORD equal to 1 counts as on; an absent value or any other number is off.
    return key.GetDword(u"EnableLUA").value_or(0) == 1;
}

}  // namespace

// The pointer never changes; RefreshKeyInit rewrites the buffer it points to before each cipher
// call.
const char* COrbisFingerprintDevice::KEY_INIT = g_keyInitText;

DERA_API int32_t DERA_Initialize(void) {
    // Always returns 0, whether or not ConnectPNServer exists or succeeds.
    if (UserAccountControlOn()) {
        if (State().bank.Has("ConnectPNServer")) {
            State().bank.Call<NoArgumentFn>("ConnectPNServer");
        }
    } else {
        DERA_KillOrbis_PNSVC();
    }
    return 0;
}

DERA_API int32_t DERA_Release(void) {
    if (UserAccountControlOn()) {
        if (State().bank.Has("DisConnectPNServer")) {
            State().bank.Call<NoArgumentFn>("DisConnectPNServer");
        }
    } else {
        DERA_KillOrbis_PNSVC();
    }
    return 0;
}

DERA_API int32_t DERA_IsDriverInstalled(void) {
    // A binding of its own loads the library afresh: the result is 1 only when the library loads
    // and exports IsUserProfileExist.
    VendorApiBinding bank(kBankLibrary);
    return bank.Has("IsUserProfileExist") ? 1 : 0;
}

DERA_API uint32_t DERA_GetFPDeviceStatus(void) {
    try {
        const std::lock_guard guard(State().lock);
        // The status is rebuilt on each call; a failure returns FailureResult cast to unsigned, so
        // -1 reads as 0xFFFFFFFF.
        return State().device.UpdateCurrentStatus().GetCurrentStatus();
    } catch (const std::exception& failure) {
        return uint32_t(FailureResult(failure));
    }
}

DERA_API int32_t DERA_SetDefPwd(const char* password) {
    return StorePassword(password, nullptr, true);
}

DERA_API int32_t DERA_SetSuPwd(const char* password) {
    return StorePassword(password, "DERA_SetSuPwd", true);
}

DERA_API int32_t DERA_SetSuPwdNonCypher(const char* password) {
    return StorePassword(password, nullptr, false);
}

// The first argument is not used; like the other setters, this stores into slot 1.
DERA_API int32_t DERA_SetFPPwd(int32_t, const char* password) {
    return StorePassword(password, "DERA_SetFPPwd", true);
}

// Returns 1 on success and 0 on failure, the opposite of the setters' 0-for-success.
DERA_API int32_t DERA_DelFPPwd(int32_t slot) {
    try {
        VendorApiBinding crypto(kCryptLibrary);
        const std::string token = FlatToken(crypto, kLongStampBytes);
        const int32_t result = State().bank.Call<DelPasswordFn>("DelPassword", slot, Bytes(token),
                                                                uint32_t(token.size()));
        if (result != 0) throw CFingerprintException(kDeleteOrVerifyFailed, result);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

DERA_API int32_t DERA_IsSuPwdOK(void) {
    const std::string password = GetPwdFromPwdBankEx(1);
    // The slot 1 password is empty when the fetch fails, and it is checked all the same.
    return RIZU_CheckPasswordA(password.c_str(), int32_t(password.size()), 0) == 0 ? 1 : 0;
}

DERA_API int32_t DERA_Verify(DERA_SuccessCallback success, DERA_FailureCallback failure) {
    // The callbacks are set before the bank is called, so VerifyPasswordCallBack reports to this
    // call's pair.
    SetVerifyCallbacks({success, failure});
    try {
        VendorApiBinding crypto(kCryptLibrary);
        std::string stamp;
        const std::string token = FlatToken(crypto, kFlatStampBytes, &stamp);
        // The stamp is remembered before FPVerify so the callback can match the reply against it.
        RememberStamp(VerifyPath::kFlat, stamp);
        const int32_t result = State().bank.Call<FPVerifyFn>(
            "FPVerify", &VerifyPasswordCallBack, kVerifyMode, Bytes(token), uint32_t(token.size()));
        // Through FailureResult, the in-progress case returns the last system error, or 6204 when
        // there is none; the detail 64 is not returned.
        if (result == kVerifyInProgress) {
            throw CFingerprintException(kDeleteOrVerifyFailed, kInProcessDetail);
        }
        if (result != 0) throw CFingerprintException(kDeleteOrVerifyFailed, result);
        return 0;
    } catch (const std::exception& error) {
        return FailureResult(error);
    }
}

DERA_API int32_t DERA_AbortToVerify(void) {
    try {
        const std::lock_guard guard(State().lock);
        // The device returns 1 or throws, so this is 0 on success and -1 on any failure.
        return State().device.AbortToVerify() == 1 ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}
