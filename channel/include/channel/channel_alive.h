#pragma once
// Whether a channel's serving thread runs: its "EVENT_CHK_ALIVE" is set while it does, and the
// thread holds the channel's "MUTEX_SRV" (so the objects a killed service left behind do not
// count). An event this account may not open belongs to a channel that exists for someone else, and
// counts as alive.

#include <mutex>
#include <optional>

#include "channel/channel_names.h"
#include "platform/kernel_objects.h"

namespace tarvos::channel {

bool ChannelIsAlive(ChannelKey key);

// The same test, asked again and again of one channel (before every exchange of a client): the
// two objects stay open while the channel lives, so a test reads their states instead of opening
// them. Objects whose names now lead elsewhere, and those of a channel found not alive, are let go
// and opened afresh by the next test.
class ChannelAliveTest {
public:
    explicit ChannelAliveTest(ChannelKey key) : key_(key) {}
    bool operator()();

private:
    struct Objects {
        platform::Event alive;
        platform::Mutex serving;
    };

    ChannelKey key_;
    std::mutex lock_;
    std::optional<Objects> open_;
};

}  // namespace tarvos::channel
