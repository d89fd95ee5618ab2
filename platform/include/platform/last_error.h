#pragma once
// The calling thread's last Win32 error code, as the Win32-shaped calls of the platform layer
// (service_control.h, ...) report their failures: they return false or an empty handle and leave
// the code here. It stays until the next failing call on the same thread or SetLastError.

#include <cstdint>

namespace tarvos::platform {

uint32_t LastError();
void SetLastError(uint32_t code);

}  // namespace tarvos::platform
