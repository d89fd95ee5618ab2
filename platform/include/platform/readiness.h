#pragma once
// Waiting for several descriptors at once: a wake-up another thread sets, the end of a process, a
// socket with something to read. A server thread waits on all of them in one call and then looks
// at which are ready; "ready" means a read will not block (data, end of file, hang-up or error).

#include <cstdint>
#include <span>
#include <vector>

#include "platform/unique_fd.h"

namespace tarvos::platform {

// A wake-up that one thread sets and a waiting thread sees as a ready descriptor until it clears
// it. A set before the wait is not lost; several sets before a clear count as one. Throws
// SystemError when the system has no descriptor to give.
class WakeSignal {
public:
    WakeSignal();
    void Set() const noexcept;
    void Clear() const noexcept;
    int descriptor() const noexcept { return fd_.get(); }

private:
    UniqueFd fd_;
};

// A descriptor that becomes ready when the process ends, and stays tied to that process even if
// its id is given to another one later. Invalid when no process has the id (or the system offers
// no such descriptor).
UniqueFd WatchProcess(uint32_t processId);

// Waits until at least one descriptor is ready or timeoutMs passes (negative: no limit); answers
// for each descriptor whether it is ready (all false on a timeout). A signal's interruption resumes
// the wait. Throws SystemError for a descriptor the system refuses.
std::vector<bool> WaitReady(std::span<const int> descriptors, int timeoutMs = -1);

// Whether the descriptor is ready now, without waiting.
bool IsReady(int descriptor);

}  // namespace tarvos::platform
