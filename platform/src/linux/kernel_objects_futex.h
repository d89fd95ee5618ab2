#pragma once
// The futex words of kernel objects: atomic access and waking. The words live in a shared file
// mapping, so the futex calls are the shared (not process-private) kind.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

namespace tarvos::platform::kernel_objects {

inline std::atomic_ref<uint32_t> Word(uint32_t& word) {
    return std::atomic_ref<uint32_t>(word);
}

// Wakes every waiter: a waiter in WaitAny may take another object instead, so waking only one
// could leave this object signaled with its other waiters asleep. Each woken waiter competes with
// compare-and-swap, and the losers wait again.
inline void WakeAll(uint32_t& word) {
    ::syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace tarvos::platform::kernel_objects
