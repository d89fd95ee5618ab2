// Exports: the Coffer's start-up status, the capacity-change resumption entry and its progress.

#include <string>

#include "error.h"
#include "export_guard.h"
#include "hostenv/hostenv.h"
#include "paths.h"
#include "platform/text.h"
#include "startup_entries.h"
#include "system_errors.h"
#include "text_util.h"

using namespace tarvos::hostenv;

namespace {

// Each start-up mode export writes one LoaderStatus value, and a failed write becomes its status.
int32_t WriteStatus(LoaderStatus status) {
    return GuardStatus([&] {
        WriteLoaderStatus(status);
        return HT_OK;
    });
}

// Compares the stored status with one wanted value, so 1 means exactly that mode; a failed read
// leaves the flag untouched.
int32_t LoaderStatusIs(int32_t* flag, LoaderStatus wanted) {
    if (flag == nullptr) return HT_E_INVALID;
    return GuardStatus([&] {
        *flag = ReadLoaderStatus() == int32_t(wanted) ? 1 : 0;
        return HT_OK;
    });
}

}  // namespace

HT_API int32_t HT_EnablePSDRunAsStartup(void) {
    return WriteStatus(LoaderStatus::kActive);
}

HT_API int32_t HT_HidePSDAsStartup(void) {
    return WriteStatus(LoaderStatus::kHidden);
}

HT_API int32_t HT_DisablePSDRunAsStartup(void) {
    return WriteStatus(LoaderStatus::kDisabled);
}

HT_API int32_t HT_EnableRunCngSuPwdAsStartup(void) {
    return WriteStatus(LoaderStatus::kChangeSuperPassword);
}

HT_API int32_t HT_RunWithTPM(void) {
    return WriteStatus(LoaderStatus::kWithTpm);
}

HT_API int32_t HT_RunWithoutTPM(void) {
    return WriteStatus(LoaderStatus::kWithoutTpm);
}

HT_API int32_t HT_QueryPSDStatusAsStartup(int32_t* value) {
    if (value == nullptr) return HT_E_INVALID;
    // The value is what was read; nothing read counts as 0.
    *value = 0;
    return GuardStatus([&] {
        *value = ReadLoaderStatus();
        return HT_OK;
    });
}

HT_API int32_t HT_ISPSDActiveAsStartup(int32_t* flag) {
    return LoaderStatusIs(flag, LoaderStatus::kActive);
}

HT_API int32_t HT_ISPSDHideAsStartup(int32_t* flag) {
    return LoaderStatusIs(flag, LoaderStatus::kHidden);
}

HT_API int32_t HT_EnableCCPSDRunAsStartupW(const char16_t* tempImagePath) {
    return GuardStatus([&] {
        // A null path fails as HT_E_INVALID; otherwise the path goes to EnableResumption
        // unchanged.
        if (tempImagePath == nullptr) Fail(HT_E_INVALID);
        EnableResumption(tempImagePath);
        return HT_OK;
    });
}

HT_API int32_t HT_EnableCCPSDRunAsStartupA(const char* tempImagePath) {
    return GuardStatus([&] {
        if (tempImagePath == nullptr) Fail(HT_E_INVALID);
        // Reading at most kMaxPath + 1 characters detects an over-long path without scanning past
        // it. A path of exactly kMaxPath characters passes, and one more is refused.
        const std::string_view text = BoundedView(tempImagePath, kMaxPath + 1);
        if (text.size() > kMaxPath) Fail(HT_E_INVALID);
        const auto wide = AnsiToWideChecked(text);
        // Text that cannot be turned into UTF-16 fails with the no-Unicode-translation system
        // error, which is stored as the thread's last system error before its status is returned.
        if (!wide) FailSystem(kErrorNoUnicodeTranslation);
        EnableResumption(*wide);
        return HT_OK;
    });
}

HT_API int32_t HT_DisableCCPSDRunAsStartup(void) {
    return GuardStatus([] {
        DisableResumption();
        return HT_OK;
    });
}

HT_API int32_t HT_GetTempPSDDiskFilePathW(char16_t* buffer) {
    return GuardStatus([&] {
        if (buffer == nullptr) Fail(HT_E_INVALID);
        // With no pending path the buffer is left as it was and HT_OK is returned; otherwise
        // CopyWithTerminator is given kMaxPath places.
        if (const auto path = PendingResumptionPath()) CopyWithTerminator(*path, buffer, kMaxPath);
        return HT_OK;
    });
}

HT_API int32_t HT_GetTempPSDDiskFilePathA(char* buffer) {
    return GuardStatus([&] {
        if (buffer == nullptr) Fail(HT_E_INVALID);
        if (const auto path = PendingResumptionPath()) {
            const std::string ansi = tarvos::platform::WideToAnsi(*path);
            // An ANSI path that does not fit in kMaxPath places fails with the insufficient-buffer
            // system error.
            if (!CopyWithTerminator(ansi, buffer, kMaxPath)) FailSystem(kErrorInsufficientBuffer);
        }
        return HT_OK;
    });
}

HT_API int32_t HT_ISCCPSDActiveAsStartup(int32_t* flag) {
    if (flag == nullptr) return HT_E_INVALID;
    return GuardStatus([&] {
        const auto path = PendingResumptionPath();
        *flag = path && !path->empty() ? 1 : 0;
        return HT_OK;
    });
}

HT_API int32_t HT_UpdateCCPSDStatus(uint32_t progress) {
    return GuardStatus([&] {
        // The progress is written as given, and HT_QueryCCPSDStatus reads it back.
        WriteCapacityChangeProgress(progress);
        return HT_OK;
    });
}

HT_API int32_t HT_QueryCCPSDStatus(int32_t* progress) {
    if (progress == nullptr) return HT_E_INVALID;
    return GuardStatus([&] {
        *progress = ReadCapacityChangeProgress();
        return HT_OK;
    });
}
