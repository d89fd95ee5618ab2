#pragma once
// Whether a channel's serving thread runs: its "EVENT_CHK_ALIVE" is set while it does, and the
// thread holds the channel's "MUTEX_SRV" (so the objects a killed service left behind do not
// count). An event this account may not open belongs to a channel that exists for someone else, and
// counts as alive.

#include "channel/channel_names.h"

namespace tarvos::channel {

bool ChannelIsAlive(ChannelKey key);

}  // namespace tarvos::channel
