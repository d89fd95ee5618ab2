/*
 * Each thread may register one pump function; PumpMessages runs the calling thread's pump and does
 * nothing when none is set.
 */
#include "platform/message_pump.h"

namespace tarvos::platform {
namespace {
thread_local MessagePumpFn threadPump = nullptr;
}

void SetThreadMessagePump(MessagePumpFn pump) {
    threadPump = pump;
}

void PumpMessages() {
    if (threadPump != nullptr) {
        threadPump();
    }
}

}  // namespace tarvos::platform
