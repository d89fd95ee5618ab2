#pragma once
// Which accounts a client lets make the objects it uses: the system account (the service) and
// its own. Anything else is somebody posing as the service.

#include <sys/types.h>
#include <unistd.h>

namespace tarvos::channel::detail {

inline bool MadeByTrustedAccount(uid_t owner) {
    return owner == 0 || owner == ::geteuid();
}

}  // namespace tarvos::channel::detail
