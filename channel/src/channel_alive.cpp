#include "channel/channel_alive.h"

#include "platform/kernel_objects.h"
#include "platform/win_error.h"

namespace tarvos::channel {

bool ChannelIsAlive(ChannelKey key) {
    try {
        platform::Event alive = platform::Event::Open(CommandObjectName(key, suffix::kAlive));
        if (platform::WaitOne(alive, 0).status != platform::WaitStatus::kSignaled) return false;
        // The event says alive; the serving thread's mutex says whether a thread still serves.
        platform::Mutex serving = platform::Mutex::Open(CommandObjectName(key, suffix::kServing));
        const platform::WaitResult taken = platform::WaitOne(serving, 0);
        if (taken.status == platform::WaitStatus::kTimeout) return true;
        serving.Release();
        return false;
    } catch (const platform::SystemError& e) {
        return e.code() == platform::kErrorAccessDenied;
    }
}

}  // namespace tarvos::channel
