#pragma once
// An event of this process alone: an unnamed one, which no other process can open.

#include "platform/kernel_objects.h"

namespace tarvos::channel::detail {

platform::Event MakePrivateEvent(platform::EventReset reset);

}  // namespace tarvos::channel::detail
