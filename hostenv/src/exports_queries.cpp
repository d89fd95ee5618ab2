// Exports: Windows version, drive bus, firewall entry, TPM and option-pack flags, usage tracking
// and the web request address.

#include <algorithm>
#include <string>

#include "error.h"
#include "export_guard.h"
#include "hostenv/hostenv.h"
#include "platform/text.h"
#include "platform_queries.h"
#include "settings_items.h"
#include "settings_store.h"
#include "startup_entries.h"
#include "text_util.h"
#include "usage_tracking.h"
#include "web_request.h"

using namespace tarvos::hostenv;

HT_API int32_t GetWinFamily(void) {
    return GuardAnswer(0, [] { return WinFamily(); });
}

HT_API int32_t HT_ISWinXPSP1orLater(int32_t* flag) {
    if (flag == nullptr) return HT_E_INVALID;
    // Guarded by hand instead of through GuardStatus, so every thrown failure, whatever its kind,
    // maps to HT_E_BUFFER.
    try {
        *flag = IsXpSp1OrLater() ? 1 : 0;
        return HT_OK;
    } catch (...) {
        return HT_E_BUFFER;  // the version could not be read
    }
}

HT_API int32_t HT_ISUSB_FixHardDisk(char16_t driveLetter, int32_t* flag) {
    if (flag == nullptr) return HT_E_INVALID;
    return GuardStatus([&] {
        // An unknown drive letter fails as HT_E_INVALID before the bus is asked, and the flag
        // keeps its old value.
        if (!IsKnownDrive(driveLetter)) Fail(HT_E_INVALID);
        try {
            *flag = IsOnUsbBus(driveLetter) ? 1 : 0;
        } catch (...) {
            // A bus that cannot be asked leaves the answer as it was.
        }
        return HT_OK;
    });
}

HT_API int32_t HT_AddAppsToFirewallAuthenticatedAppsListW(const char16_t* applicationPath) {
    return GuardStatus([&] {
        // A null path fails inside the guard as HT_E_INVALID; otherwise the path is written
        // through the firewall-applications setting item.
        if (applicationPath == nullptr) Fail(HT_E_INVALID);
        WriteItem(item::kFirewallApplications, applicationPath);
        return HT_OK;
    });
}

HT_API int32_t HT_AddAppsToFirewallAuthenticatedAppsListA(const char* applicationPath) {
    return GuardStatus([&] {
        if (applicationPath == nullptr) Fail(HT_E_INVALID);
        WriteItemAnsi(item::kFirewallApplications, applicationPath);
        return HT_OK;
    });
}

// The flag is passed through as given, while the read side reports any stored value as 1 or 0.
HT_API int32_t HT_UpdateEncWithTPMFlag(int32_t flag) {
    return GuardStatus([&] {
        WriteEncWithTpm(flag);
        return HT_OK;
    });
}

HT_API int32_t HT_GetEncWithTPMFlag(int32_t* flag) {
    if (flag == nullptr) return HT_E_INVALID;
    return GuardStatus([&] {
        *flag = ReadEncWithTpm() ? 1 : 0;
        return HT_OK;
    });
}

HT_API int32_t HT_IsIMEnable(void) {
    // Unguarded: the option-pack flag is returned directly as 1 or 0, and the Lst exports below
    // read their own setting items the same way.
    return OptionPackFlag(item::kIMEnable) ? 1 : 0;
}

HT_API int32_t HT_IsWebMailEnable(void) {
    return OptionPackFlag(item::kWebMailEnable) ? 1 : 0;
}

HT_API int32_t HT_IsWinMailEnable(void) {
    return OptionPackFlag(item::kWinMailEnable) ? 1 : 0;
}

HT_API int32_t HT_IsDTSEnable(void) {
    return OptionPackFlag(item::kDTSEnable) ? 1 : 0;
}

HT_API int32_t HT_IsIMEnableLst(void) {
    return OptionPackFlag(item::kLstIMEnable) ? 1 : 0;
}

HT_API int32_t HT_IsWebMailEnableLst(void) {
    return OptionPackFlag(item::kLstWebMailEnable) ? 1 : 0;
}

HT_API int32_t HT_IsWinMailEnableLst(void) {
    return OptionPackFlag(item::kLstWinMailEnable) ? 1 : 0;
}

HT_API int32_t HT_IsDTSEnableLst(void) {
    return OptionPackFlag(item::kLstDTSEnable) ? 1 : 0;
}

// A null item is ignored, and any failure while recording the click is swallowed by the guard.
HT_API void TrackUIClicksW(const char16_t* item) {
    if (item == nullptr) return;
    GuardAnswer(0, [&] {
        TrackClick(item);
        return 0;
    });
}

HT_API void TrackUIClicksA(const char* item) {
    if (item == nullptr) return;
    GuardAnswer(0, [&] {
        TrackClick(tarvos::platform::AnsiToWide(item));
        return 0;
    });
}

// Returns 1 when the composed address was copied into out and 0 otherwise. On entry *length is
// out's capacity in characters, and after composing it holds the address length. Example: a
// capacity of 50 with a 60-character address leaves *length at 60 and returns 0. Invalid arguments
// return 0 with *length unchanged.
HT_API int32_t GetRequestURLForWebW(char16_t* out, uint32_t* length, int32_t event,
                                    const char16_t* result, uint32_t resultLimit,
                                    const char16_t* client) {
    if (out == nullptr || length == nullptr || result == nullptr || client == nullptr ||
        event == 0) {
        return 0;
    }
    // The output may hold a string already; one that does not end inside the buffer is refused
    // rather than read past it.
    if (BoundedView(out, *length).size() >= *length) return 0;
    // Reading at most resultLimit + 1 characters shows whether result is too long without scanning
    // further. With a limit of 4, "abcde" yields 5 characters and is refused.
    const std::u16string_view resultText = BoundedView(result, size_t(resultLimit) + 1);
    if (resultText.size() > resultLimit) return 0;
    return GuardAnswer(0, [&] {
        const std::u16string address =
            ComposeRequestUrl({event, std::u16string(resultText), std::u16string(client)});
        const uint32_t capacity = *length;
        *length = uint32_t(address.size());
        // The terminator needs one more place, so the address must be strictly shorter than the
        // capacity.
        if (address.size() >= capacity) return 0;
        CopyWithTerminator(address, out, capacity);
        return 1;
    });
}
