#include "cancel_watcher.h"

#include "callback_events.h"

namespace tarvos::authgate {

CancelWatcher::CancelWatcher(int32_t callbackKind, int32_t identifier, std::function<void()> close)
    : close_(std::move(close)) {
    cancel_.emplace(
        platform::Event::Create(CancelEventName(identifier), platform::EventReset::kManual, false));
    cancel_->Reset();
    kind_.emplace(platform::Event::Create(CallbackEventName(callbackKind),
                                          platform::EventReset::kManual, false));
    thread_ = std::thread([this, callbackKind] { Watch(callbackKind); });
}

CancelWatcher::~CancelWatcher() {
    try {
        cancel_->Set();
    } catch (const std::exception&) {
        // The thread still ends with the kind's event or never started waiting.
    }
    if (thread_.joinable()) thread_.join();
}

void CancelWatcher::Watch(int32_t /*callbackKind*/) {
    try {
        const platform::WaitResult result =
            platform::WaitAny({&*kind_, &*cancel_}, platform::kInfinite);
        if (result.status == platform::WaitStatus::kSignaled && result.index == 0) {
            close_();
            kind_->Reset();
        } else {
            cancel_->Reset();
        }
    } catch (const std::exception&) {
        // A watcher that cannot wait leaves the dialog to its other ways of ending.
    }
}

void SignalCancelEvent(int32_t identifier) {
    try {
        platform::Event::Open(CancelEventName(identifier)).Set();
    } catch (const std::exception&) {
        // No watcher: nothing to tell.
    }
}

}  // namespace tarvos::authgate
