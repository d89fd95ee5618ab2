// Ending the vendor's bank service of the console's session, as the library does when User Account
// Control is off.

#include <chrono>
#include <thread>

#include "fplink/fplink.h"
#include "platform/accounts.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_error.h"

DERA_API void DERA_KillOrbis_PNSVC(void) {
    namespace platform = tarvos::platform;
    std::vector<platform::ProcessEntry> processes;
    try {
        processes = platform::ProcessSnapshot();
    } catch (const std::exception&) {
        return;
    }
    const uint32_t console = platform::ActiveConsoleSessionId();
    const platform::ProcessEntry* target = nullptr;
    for (const auto& process : processes) {
        if (platform::EqualsIgnoringCase(process.imageName, u"PNSVC.exe") &&
            process.sessionId == console) {
            target = &process;
            break;
        }
    }
    if (target == nullptr) return;
    // A process that may not be opened is left at once; a failed termination still waits.
    if (platform::TerminateProcess(target->pid, 1) == platform::kErrorAccessDenied) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}
