/*
 * Runs the start-up steps in order: the restricted check, the instance claim, the authenticator
 * and, when it hands over, the stub's dialog.
 */
#include "stub_startup.h"

#include "single_instance.h"
#include "stub_texts.h"

namespace tarvos::sealstub {

int RunStub(const StubContext& context, const StartupSteps& steps) {
    // A restricted account gets only the warning, and the exit code is still kExitOk.
    if (steps.isRestricted(context.module.path)) {
        context.messages.Warn(StubText(TextId::kRestrictedAccount, context.language));
        return kExitOk;
    }
    // The instance is held until the function returns, so the mutex covers the authentication and
    // the dialog.
    const auto instance = SingleInstance::Claim();
    if (!instance) return kExitAnotherInstance;
    const uint32_t result = steps.authenticator.Authenticate(context);
    // Any other result, including kAuthenticationHandled, ends without the dialog.
    if (result == kShowOwnDialog || result == kShellUnavailable) steps.showDialog(context);
    return kExitOk;
}

}  // namespace tarvos::sealstub
