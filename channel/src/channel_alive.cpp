#include "channel/channel_alive.h"

#include "platform/kernel_objects.h"
#include "platform/win_error.h"

namespace tarvos::channel {

bool ChannelIsAlive(ChannelKey key) {
    try {
        platform::Event alive = platform::Event::Open(CommandObjectName(key, suffix::kAlive));
        return platform::WaitOne(alive, 0).status == platform::WaitStatus::kSignaled;
    } catch (const platform::SystemError& e) {
        return e.code() == platform::kErrorAccessDenied;
    }
}

}  // namespace tarvos::channel
