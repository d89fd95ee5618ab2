/*
 * Maps callback kinds and dialog identifiers to the event names that CancelWatcher creates and
 * SignalCancelEvent opens.
 */
#include "callback_events.h"

#include "platform/text.h"

namespace tarvos::authgate {

std::u16string CallbackEventName(int32_t kind) {
    switch (kind) {
        case 1:
            return u"E_AUTH_CALLBACK_USB_LOCK";
        case 2:
            return u"E_AUTH_CALLBACK_PSD_LOCK";
        case 3:
            return u"E_AUTH_CALLBACK_CONSOLE";
        case 4:
            return u"E_AUTH_CALLBACK_FILEFOLDER";
        default:
            return u"E_AUTH_CALLBACK_UNKNOW";
    }
}

std::u16string CancelEventName(int32_t identifier) {
    // The identifier is written in decimal, so 42 gives "CancelEvent_42" and -3 gives
    // "CancelEvent_-3".
    return u"CancelEvent_" + platform::Utf8ToWide(std::to_string(identifier));
}

}  // namespace tarvos::authgate
