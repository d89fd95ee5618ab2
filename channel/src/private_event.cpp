/*
 * Creates an event private to this process, unset, with the reset kind asked for.
 */
#include "private_event.h"

namespace tarvos::channel::detail {

platform::Event MakePrivateEvent(platform::EventReset reset) {
    return platform::Event::Create(u"", reset, false);
}

}  // namespace tarvos::channel::detail
