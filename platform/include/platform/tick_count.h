#pragma once
// The system tick count: milliseconds since the machine started, in 32 bits, wrapping after
// about 49.7 days like the Windows counter the suite's time-outs are written against.

#include <time.h>

#include <cstdint>

namespace tarvos::platform {

inline uint32_t GetTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1'000'000u);
}

}  // namespace tarvos::platform
