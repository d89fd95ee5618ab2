/*
 * Tells whether a channel's serving side is up: its alive event must be set and its serving mutex
 * must be held by some thread. ChannelIsAlive opens both objects afresh on each call.
 * ChannelAliveTest keeps them open across calls under its lock, and drops them when either name no
 * longer refers to them or the channel reads as dead. An open refused for access counts as alive.
 */
#include "channel/channel_alive.h"

#include "platform/win_error.h"

namespace tarvos::channel {
namespace {

bool IsSet(platform::Event& alive) {
    // A zero timeout only polls, so the check never blocks the caller.
    return platform::WaitOne(alive, 0).status == platform::WaitStatus::kSignaled;
}

// The event says alive; the serving thread's mutex says whether a thread still serves.
bool IsServed(platform::Mutex& serving) {
    const platform::WaitResult taken = platform::WaitOne(serving, 0);
    // A timeout means another thread holds the mutex, as a serving thread does; otherwise this
    // call took it, so it is given back at once and the channel reads as unserved.
    if (taken.status == platform::WaitStatus::kTimeout) return true;
    serving.Release();
    return false;
}

}  // namespace

bool ChannelIsAlive(ChannelKey key) {
    try {
        platform::Event alive = platform::Event::Open(CommandObjectName(key, suffix::kAlive));
        if (!IsSet(alive)) return false;
        platform::Mutex serving = platform::Mutex::Open(CommandObjectName(key, suffix::kServing));
        return IsServed(serving);
    } catch (const platform::SystemError& e) {
        // An object the caller may not open still exists, so access denied reads as alive; every
        // other failure reads as dead.
        return e.code() == platform::kErrorAccessDenied;
    }
}

bool ChannelAliveTest::operator()() {
    const std::lock_guard lock(lock_);
    try {
        // Objects whose names now refer to something else are dropped, so a channel made again
        // under the same names is opened afresh.
        if (open_ && (!open_->alive.StillNamed() || !open_->serving.StillNamed())) open_.reset();
        bool alive = false;
        if (open_) {
            alive = IsSet(open_->alive) && IsServed(open_->serving);
        } else {
            // Opened in the order of ChannelIsAlive, each state looked at once.
            platform::Event event = platform::Event::Open(CommandObjectName(key_, suffix::kAlive));
            if (!IsSet(event)) return false;
            open_.emplace(Objects{std::move(event), platform::Mutex::Open(CommandObjectName(
                                                        key_, suffix::kServing))});
            alive = IsServed(open_->serving);
        }
        // A dead channel's objects are not kept, so the next call opens them again.
        if (!alive) open_.reset();
        return alive;
    } catch (const platform::SystemError& e) {
        open_.reset();
        return e.code() == platform::kErrorAccessDenied;
    }
}

}  // namespace tarvos::channel
