#pragma once
// Which accounts a client lets make the objects it uses: the system account (the service) and
// its own. Anything else is somebody posing as the service.

#include <cstdint>

#include "platform/accounts.h"

namespace tarvos::channel::detail {

inline bool MadeByTrustedAccount(uint32_t owner) {
    return owner == 0 || owner == platform::CurrentUid();
}

}  // namespace tarvos::channel::detail
