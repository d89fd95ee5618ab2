// SensorBankApi.dll: the client side of the password bank. Each call is one exchange with the
// bank service of the caller's account and session, started from this library's folder when none
// runs; nothing is held between calls.

#include <algorithm>
#include <filesystem>

#include "bank_client.h"
#include "export_boundary.h"
#include "fpvendor/sensor_bank_api.h"
#include "fpvendor/vendor_status.h"
#include "platform/module.h"

namespace {

using namespace tarvos::fpvendor;
using protocol::Op;

// A stamp from the bank must be exactly this many bytes; GetTimeStamp treats any other length as a
// failure.
constexpr uint32_t kStampLength = 14;
// The only mode FPVerify and FPVerifyAbort accept.
constexpr int32_t kVerifyMode = 1;

// The folder this library was loaded from: PNSVC.exe is installed beside it.
std::filesystem::path LibraryFolder() {
    // Gives an empty path when the module's folder cannot be found.
    return tarvos::platform::ModuleFolder(&LibraryFolder).value_or(std::filesystem::path());
}

// A new BankClient is made per call, so no connection outlives the exchange. A nullopt reply means
// none was had, which StatusOf reports as kServiceUnavailable.
std::optional<protocol::Reply> Exchange(Op op, int32_t number, const uint8_t* data,
                                        uint32_t length) {
    protocol::Request request;
    request.op = op;
    request.number = number;
    // With null data the request carries no bytes, and length is ignored.
    if (data != nullptr) request.data.assign(data, data + length);
    return BankClient(LibraryFolder()).Exchange(request);
}

bool ValidData(const uint8_t* data, uint32_t length) {
    // Data must be non-null, non-empty and at most kMaxFrame - 16 bytes; a zero length is refused
    // even with a valid pointer.
    return data != nullptr && length > 0 && length <= protocol::kMaxFrame - 16;
}

int32_t StatusOf(const std::optional<protocol::Reply>& reply) {
    return reply ? reply->status : kServiceUnavailable;
}

}  // namespace

#define TARVOS_EXPORT extern "C" __attribute__((visibility("default")))

TARVOS_EXPORT int32_t GetTimeStamp(uint8_t* buffer, uint32_t* length) {
    return Guarded(kFailed, [&] {
        if (buffer == nullptr || length == nullptr) return int32_t(kInvalidArgument);
        // Size is checked before the bank is asked. With *length at 10, *length becomes 14 and
        // kBufferTooSmall is returned without any exchange.
        if (*length < kStampLength) {
            *length = kStampLength;
            return int32_t(kBufferTooSmall);
        }
        const std::optional<protocol::Reply> reply = Exchange(Op::kTimeStamp, 0, nullptr, 0);
        // A bank error is passed on as it is, and no reply becomes kServiceUnavailable.
        if (!reply || reply->status != kOk) return StatusOf(reply);
        if (reply->data.size() != kStampLength) return int32_t(kFailed);
        std::copy(reply->data.begin(), reply->data.end(), buffer);
        *length = kStampLength;
        return int32_t(kOk);
    });
}

TARVOS_EXPORT int32_t SetPassword(int32_t slot, const uint8_t* payload, uint32_t length) {
    return Guarded(kFailed, [&] {
        // The slot is not range-checked here; the bank's status for it is returned.
        if (!ValidData(payload, length)) return int32_t(kInvalidArgument);
        return StatusOf(Exchange(Op::kSetPassword, slot, payload, length));
    });
}

TARVOS_EXPORT int32_t GetPassword(int32_t slot, const uint8_t* token, uint32_t tokenLength,
                                  uint8_t* out, uint32_t* outLength) {
    return Guarded(kFailed, [&] {
        if (!ValidData(token, tokenLength) || out == nullptr || outLength == nullptr) {
            return int32_t(kInvalidArgument);
        }
        const std::optional<protocol::Reply> reply =
            Exchange(Op::kGetPassword, slot, token, tokenLength);
        if (!reply || reply->status != kOk) return StatusOf(reply);
        // A buffer that is too small gets the needed size in *outLength and is left unwritten,
        // though the exchange has already happened by then.
        if (reply->data.size() > *outLength) {
            *outLength = uint32_t(reply->data.size());
            return int32_t(kBufferTooSmall);
        }
        std::copy(reply->data.begin(), reply->data.end(), out);
        *outLength = uint32_t(reply->data.size());
        return int32_t(kOk);
    });
}

TARVOS_EXPORT int32_t DelPassword(int32_t slot, const uint8_t* token, uint32_t tokenLength) {
    return Guarded(kFailed, [&] {
        if (!ValidData(token, tokenLength)) return int32_t(kInvalidArgument);
        return StatusOf(Exchange(Op::kDelPassword, slot, token, tokenLength));
    });
}

// Blocks until the verification ends; its reply goes to the callback on this thread, except
// when the verification was aborted.
TARVOS_EXPORT int32_t FPVerify(FPVerifyCallback callback, int32_t mode, const uint8_t* token,
                               uint32_t tokenLength) {
    return Guarded(kFailed, [&] {
        if (callback == nullptr || mode != kVerifyMode || !ValidData(token, tokenLength)) {
            return int32_t(kInvalidArgument);
        }
        const std::optional<protocol::Reply> reply = Exchange(Op::kVerify, 0, token, tokenLength);
        // An aborted verification counts as success, but the callback is not called.
        if (reply && reply->status == kVerifyAborted) return int32_t(kOk);
        if (!reply || reply->status != kOk) return StatusOf(reply);
        // The callback runs on the calling thread before FPVerify returns. The reply bytes it
        // receives live only until FPVerify returns.
        callback(reply->data.data(), uint32_t(reply->data.size()));
        return int32_t(kOk);
    });
}

TARVOS_EXPORT int32_t FPVerifyAbort(int32_t mode, const uint8_t* token, uint32_t tokenLength) {
    return Guarded(kFailed, [&] {
        if (mode != kVerifyMode || !ValidData(token, tokenLength)) {
            return int32_t(kInvalidArgument);
        }
        return StatusOf(Exchange(Op::kAbortVerify, 0, token, tokenLength));
    });
}

TARVOS_EXPORT int32_t IsUserProfileExist(void) {
    // The bank's status is returned unchanged, so kFailed (no profile) and kProfileState21 reach
    // the caller as they are.
    return Guarded(kFailed, [] { return StatusOf(Exchange(Op::kProfile, 0, nullptr, 0)); });
}

TARVOS_EXPORT int32_t ConnectPNServer(void) {
    return Guarded(kFailed, [] {
        // Only checks that the bank service runs, starting it when needed; no connection is kept.
        return BankClient(LibraryFolder()).EnsureRunning() ? int32_t(kOk)
                                                           : int32_t(kServiceUnavailable);
    });
}

// Connections last one call each, so there is nothing to let go of.
TARVOS_EXPORT int32_t DisConnectPNServer(void) {
    return kOk;
}
