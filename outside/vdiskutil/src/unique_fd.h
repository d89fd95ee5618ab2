#pragma once
// The owned file descriptor of the platform, by the name the volume code use.

#include "platform/unique_fd.h"

namespace tarvos::vdisk {

using platform::UniqueFd;

}  // namespace tarvos::vdisk
