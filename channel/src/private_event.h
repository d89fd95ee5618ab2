#pragma once
// An event of this process alone (the unnamed events of the original design): owner-only, in the
// caller's session, under a name nobody can guess.

#include "platform/kernel_objects.h"

namespace tarvos::channel::detail {

platform::Event MakePrivateEvent(platform::EventReset reset);

}  // namespace tarvos::channel::detail
