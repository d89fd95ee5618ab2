// Exports: starting programs and waiting for them, and finding running processes.

#include "error.h"
#include "export_guard.h"
#include "hostenv/hostenv.h"
#include "platform/text.h"
#include "process_helpers.h"

using namespace tarvos::hostenv;

namespace {

// Suite-program bit handed to AreSuiteProgramsRunning by HT_ISSVXLoaderRunning.
constexpr uint32_t kSvxLoaderBit = 0x10;

}  // namespace

// Returns RunAndWait's value unchanged, without a guard.
HT_API uint32_t HT_CreateProcessExToWait(const char* path, const char* arguments) {
    return RunAndWait(path, arguments);
}

HT_API int32_t HT_ShellExecuteExToWait(const char* file, const char* parameters) {
    return OpenAndWait(file, parameters, false) ? 1 : 0;
}

// Differs from HT_ShellExecuteExToWait only by passing true as OpenAndWait's third argument.
HT_API int32_t HT_ShellExecuteExToWaitEx(const char* file, const char* parameters) {
    return OpenAndWait(file, parameters, true) ? 1 : 0;
}

// Both pointers must be non-null. The ANSI image name is widened before the lookup, and a failure
// leaves the flag untouched.
HT_API int32_t HT_CheckExeRunningA(const char* imageName, int32_t* flag) {
    if (imageName == nullptr || flag == nullptr) return HT_E_INVALID;
    return GuardStatus([&] {
        *flag = IsImageRunning(tarvos::platform::AnsiToWide(imageName)) ? 1 : 0;
        return HT_OK;
    });
}

HT_API int32_t HT_CheckOtherAPsRunning(uint32_t flags, int32_t* flag) {
    if (flag == nullptr) return HT_E_INVALID;
    *flag = 0;
    return GuardStatus([&] {
        *flag = AreSuiteProgramsRunning(flags) ? 1 : 0;
        return HT_OK;
    });
}

HT_API int32_t HT_ISSVXLoaderRunning(int32_t* flag) {
    return HT_CheckOtherAPsRunning(kSvxLoaderBit, flag);
}

HT_API int32_t HT_ISGDSRunning(int32_t* flag) {
    return HT_CheckExeRunningA("GoogleDesktopIndex.exe", flag);
}

// Always answers HT_E_GENERAL; nothing is started.
HT_API int32_t HT_EnsureLDRunning(void) {
    return HT_E_GENERAL;
}
