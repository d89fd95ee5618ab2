// COrbisFingerprintDevice: the vendor's bank as a device of the suite.

#include <cstdio>
#include <cstring>
#include <vector>

#include "fingerprint_exception.h"
#include "fplink/fplink.h"
#include "platform/text.h"
#include "vendor_calls.h"
#include "verify_callbacks.h"

using tarvos::fplink::CFingerprintException;
using namespace tarvos::fplink;

CFingerprintDevice::~CFingerprintDevice() = default;

// What Verify hands the bank's callback: the device to call. The bank calls back on the thread
// that called Verify, which finds its binder through a thread-local pointer.
struct COrbisFingerprintDevice::CallbackBinder {
    // Null means the trampoline drops the reply.
    COrbisFingerprintDevice* device = nullptr;
};

namespace {

// Per thread, so verifications on different threads each reach their own device; it is null
// outside Verify.
thread_local COrbisFingerprintDevice::CallbackBinder* t_currentBinder = nullptr;

// The bank's callback carries no context, so the device is found through the thread-local binder;
// with none, the reply is ignored and 0 returned.
int32_t VerifyTrampoline(const uint8_t* reply, uint32_t length) {
    COrbisFingerprintDevice::CallbackBinder* binder = t_currentBinder;
    if (binder == nullptr || binder->device == nullptr) return 0;
    binder->device->OnVerifyPassword(reply, length);
    return 0;
}

// Makes the binder the thread's current one for the time of the bank's call.
class CurrentBinder {
public:
    // Saving the previous binder lets nested use restore it when this scope ends.
    explicit CurrentBinder(COrbisFingerprintDevice::CallbackBinder* binder)
        : previous_(t_currentBinder) {
        t_currentBinder = binder;
    }
    ~CurrentBinder() { t_currentBinder = previous_; }
    CurrentBinder(const CurrentBinder&) = delete;
    CurrentBinder& operator=(const CurrentBinder&) = delete;

private:
    COrbisFingerprintDevice::CallbackBinder* previous_;
};

const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

COrbisFingerprintDevice::COrbisFingerprintDevice()
    : m_keyMngr(kBankLibrary), m_crypto(kCryptLibrary) {}

// The binder is not copied, so a copy never answers another device's verification; each copied
// binding loads its library again on first use.
COrbisFingerprintDevice::COrbisFingerprintDevice(const COrbisFingerprintDevice& other)
    : CFingerprintDevice(other),
      m_lastResult(other.m_lastResult),
      m_keyMngr(other.m_keyMngr),
      m_crypto(other.m_crypto),
      m_nCurrentDeviceStatus(other.m_nCurrentDeviceStatus) {}

COrbisFingerprintDevice& COrbisFingerprintDevice::operator=(const COrbisFingerprintDevice& other) {
    if (this != &other) {
        m_lastResult = other.m_lastResult;
        m_keyMngr = other.m_keyMngr;
        m_crypto = other.m_crypto;
        m_nCurrentDeviceStatus = other.m_nCurrentDeviceStatus;
        // Assignment drops the binder this device held; a Verify in progress keeps its own through
        // its local shared_ptr.
        m_binder.reset();
    }
    return *this;
}

COrbisFingerprintDevice::~COrbisFingerprintDevice() = default;

std::string COrbisFingerprintDevice::getTimeStamp() {
    // Zeroed with one extra byte, so the stamp stays terminated even when the bank fills the whole
    // length.
    uint8_t buffer[TIME_STAMP_LENGTH + 1] = {};
    uint32_t length = TIME_STAMP_LENGTH;
    m_lastResult = m_keyMngr.Call<GetTimeStampFn>("GetTimeStamp", buffer, &length);
    if (m_lastResult != 0) throw CFingerprintException(kTimeStampFailed, m_lastResult);
    // The string stops at the first zero, so the stamp can be shorter than TIME_STAMP_LENGTH.
    return std::string(reinterpret_cast<const char*>(buffer));
}

std::string COrbisFingerprintDevice::EncipheredToken(const std::string& stamp) {
    auto token = Encipher(m_crypto, stamp);
    if (!token) throw CFingerprintException(kTimeStampFailed, -1);
    return *token;
}

int32_t COrbisFingerprintDevice::SetPwdToPwdBank(int32_t slot, const char16_t* password) {
    // Each store uses a fresh stamp; the payload "stamp;password", for example "ABC;secret", is
    // enciphered as ANSI text.
    const std::string stamp = getTimeStamp();
    const std::u16string text =
        tarvos::platform::Utf8ToWide(stamp) + u";" + (password != nullptr ? password : u"");
    const auto payload = Encipher(m_crypto, tarvos::platform::WideToAnsi(text));
    if (!payload) throw CFingerprintException(kStoreFailed, -1);
    m_lastResult = m_keyMngr.Call<SetPasswordFn>("SetPassword", slot, Bytes(*payload),
                                                 uint32_t(payload->size()));
    if (m_lastResult != 0) throw CFingerprintException(kStoreFailed, m_lastResult);
    return 1;
}

std::u16string COrbisFingerprintDevice::getPwdFromPwdBank(int32_t slot) {
    const std::string token = EncipheredToken(getTimeStamp());
    std::vector<uint8_t> reply(kReplyBufferSize, 0);
    uint32_t length = kReplyBufferSize;
    m_lastResult = m_keyMngr.Call<GetPasswordFn>("GetPassword", slot, Bytes(token),
                                                 uint32_t(token.size()), reply.data(), &length);
    // An empty slot (4) gives an empty string instead of a failure.
    if (m_lastResult == kSlotEmpty) return {};
    if (m_lastResult != 0 || length > reply.size()) {
        throw CFingerprintException(kFetchFailed, m_lastResult);
    }
    const auto plain =
        Decipher(m_crypto, std::string(reinterpret_cast<const char*>(reply.data()), length));
    if (!plain) throw CFingerprintException(kFetchFailed, -1);
    // Example: a deciphered "ABC;pw" followed by zero bytes gives "pw".
    return tarvos::platform::AnsiToWide(AfterFirstSemicolon(UpToFirstZero(*plain)));
}

int32_t COrbisFingerprintDevice::IsPwdConsistency() {
    return 1;
}

int32_t COrbisFingerprintDevice::IsUserProfileExist() {
    m_lastResult = m_keyMngr.Call<NoArgumentFn>("IsUserProfileExist");
    // A result of 21 sets both profile bits yet returns 0, so UpdateCurrentStatus stops with
    // INSTALLED, PROFILE_21 and PROFILE set.
    if (m_lastResult == kProfile21) {
        m_nCurrentDeviceStatus |= FPS_PROFILE_21 | FPS_PROFILE;
        return 0;
    }
    return m_lastResult == 0 ? 1 : 0;
}

// Each bit is added only when the previous step holds. Example: library present, profile present
// and slot 1 empty give INSTALLED|PROFILE|READY, because IsPwdConsistency returns 1. A throw from
// getPwdFromPwdBank leaves the bits gathered so far.
COrbisFingerprintDevice& COrbisFingerprintDevice::UpdateCurrentStatus() {
    m_nCurrentDeviceStatus = 0;
    if (!m_keyMngr.Has("IsUserProfileExist")) return *this;
    m_nCurrentDeviceStatus |= FPS_INSTALLED;
    if (IsUserProfileExist() == 0) return *this;
    m_nCurrentDeviceStatus |= FPS_PROFILE;
    if (!getPwdFromPwdBank(1).empty()) m_nCurrentDeviceStatus |= FPS_PASSWORD;
    if (IsPwdConsistency() != 0) m_nCurrentDeviceStatus |= FPS_READY;
    return *this;
}

uint32_t COrbisFingerprintDevice::GetCurrentStatus() const {
    return m_nCurrentDeviceStatus;
}

int32_t COrbisFingerprintDevice::IsReady() {
    return (m_nCurrentDeviceStatus & FPS_READY) != 0 ? 1 : 0;
}

int32_t COrbisFingerprintDevice::Verify() {
    const std::string stamp = getTimeStamp();
    // The stamp is remembered before the call so OnVerifyPassword can compare the reply against
    // it.
    RememberStamp(VerifyPath::kDevice, stamp);
    const std::string token = EncipheredToken(stamp);
    m_binder = std::make_shared<CallbackBinder>();
    m_binder->device = this;
    // This local copy keeps the binder alive for the whole bank call, even if m_binder is replaced
    // meanwhile.
    const std::shared_ptr<CallbackBinder> binder = m_binder;
    const CurrentBinder current(binder.get());
    m_lastResult = m_keyMngr.Call<FPVerifyFn>("FPVerify", &VerifyTrampoline, kVerifyMode,
                                              Bytes(token), uint32_t(token.size()));
    // The in-progress result is not told apart here; every nonzero result throws the same failure.
    if (m_lastResult != 0) throw CFingerprintException(kDeleteOrVerifyFailed, m_lastResult);
    return 1;
}

// Failure codes reported here: 1 for a reply without this thread's remembered stamp, 2 for code
// "5" and 3 for any other code.
int32_t COrbisFingerprintDevice::OnVerifyPassword(const uint8_t* reply, uint32_t length) {
    try {
        const auto plain =
            Decipher(m_crypto, std::string(reinterpret_cast<const char*>(reply), length));
        const std::string text = plain ? UpToFirstZero(*plain) : std::string();
        const std::string code = AfterFirstSemicolon(text);
        const std::string sent = LastStamp(VerifyPath::kDevice);
        if (sent.empty() || text.compare(0, TIME_STAMP_LENGTH, sent) != 0) {
            CallFailure(1);
        } else if (code == "5") {
            CallFailure(2);
        } else if (code == "0") {
            // These use this device's bindings and throw on failure, which ends the callback
            // silently through the catch below.
            const std::string slot1 = tarvos::platform::WideToAnsi(getPwdFromPwdBank(1));
            const std::string slot2 = tarvos::platform::WideToAnsi(getPwdFromPwdBank(2));
            CallSuccess(slot1, slot2);
        } else {
            CallFailure(3);
        }
    } catch (const std::exception&) {
        // A failure while fetching ends the callback without calling either callback.
    }
    return 0;
}

int32_t COrbisFingerprintDevice::OnVerifyPwd(const uint8_t*, uint32_t) {
    std::printf("COrbisFingerprintDevice::OnVerifyPwd success !!123");
    std::fflush(stdout);
    return 0;
}

// The abort's own result is ignored; this returns 1 unless getting the stamp or enciphering it
// throws.
int32_t COrbisFingerprintDevice::AbortToVerify() {
    const std::string token = EncipheredToken(getTimeStamp());
    m_keyMngr.Call<FPVerifyAbortFn>("FPVerifyAbort", kVerifyMode, Bytes(token),
                                    uint32_t(token.size()));
    return 1;
}
