#pragma once
// Names of the events that end a waiting authentication dialog from elsewhere in the session.

#include <cstdint>
#include <string>

namespace tarvos::authgate {

// The manual-reset event of a callback kind (1 USB lock, 2 Coffer lock, 3 console, 4 files and
// folders, anything else "unknown"). Kind 0 means no callback and has no event to watch.
std::u16string CallbackEventName(int32_t kind);

// The dialog's own cancel event, set when it accepted a password.
std::u16string CancelEventName(int32_t identifier);

}  // namespace tarvos::authgate
