#pragma once
// The owned file descriptor of the platform, by the name the vendor libraries use.

#include "platform/unique_fd.h"

namespace tarvos::fpvendor {

using platform::UniqueFd;

}  // namespace tarvos::fpvendor
