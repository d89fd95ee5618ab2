#pragma once
// Ends a waiting authentication dialog when another process of the session sets the event of the
// dialog's callback kind. The dialog's own cancel event stops the watcher: it is set when the
// dialog accepted a password, and when the dialog ends in any other way.

#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "platform/kernel_objects.h"

namespace tarvos::authgate {

class CancelWatcher {
public:
    // Makes the dialog's cancel event (not set) and starts waiting; close runs on the watcher's
    // thread when the kind's event fires.
    CancelWatcher(int32_t callbackKind, int32_t identifier, std::function<void()> close);
    // Sets the cancel event and waits for the watcher's thread.
    ~CancelWatcher();
    CancelWatcher(const CancelWatcher&) = delete;
    CancelWatcher& operator=(const CancelWatcher&) = delete;

private:
    void Watch(int32_t callbackKind);

    std::optional<platform::Event> cancel_;
    std::optional<platform::Event> kind_;
    std::function<void()> close_;
    std::thread thread_;
};

// Sets the dialog's cancel event when it exists.
void SignalCancelEvent(int32_t identifier);

}  // namespace tarvos::authgate
