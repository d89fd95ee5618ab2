/*
 * Waits for file descriptors to become readable with poll. An eventfd serves as a wake-up signal
 * and a pidfd watches for a process to end. Set adds to the eventfd's counter and Clear drains it,
 * while WaitReady and IsReady report which descriptors poll flagged.
 */
#include "platform/readiness.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/win_error.h"

namespace tarvos::platform {

// An eventfd: its counter makes it readable while non-zero, and one read takes the whole count.
WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_.valid()) ThrowErrno(errno, "create", "wake-up signal");
}

void WakeSignal::Set() const noexcept {
    const uint64_t one = 1;
    (void)!::write(fd_.get(), &one, sizeof one);
}

void WakeSignal::Clear() const noexcept {
    // With EFD_NONBLOCK, reading a zero counter fails at once rather than blocking, so Clear never
    // waits.
    uint64_t count = 0;
    (void)!::read(fd_.get(), &count, sizeof count);
}

UniqueFd WatchProcess(uint32_t processId) {
    // Zero and values above INT_MAX cannot be a pid_t process id, so they get an empty UniqueFd.
    if (processId == 0 || processId > uint32_t(INT_MAX)) return UniqueFd();
    return UniqueFd(int(::syscall(SYS_pidfd_open, pid_t(processId), 0)));
}

std::vector<bool> WaitReady(std::span<const int> descriptors, int timeoutMs) {
    std::vector<pollfd> waits;
    waits.reserve(descriptors.size());
    for (const int descriptor : descriptors)
        waits.push_back({descriptor, POLLIN, 0});
    for (;;) {
        // A negative timeout waits without limit. After EINTR the poll restarts with the full
        // timeout again.
        const int ready = ::poll(waits.data(), waits.size(), timeoutMs < 0 ? -1 : timeoutMs);
        if (ready >= 0) break;
        if (errno != EINTR) ThrowErrno(errno, "wait for", "descriptors");
    }
    std::vector<bool> answer(waits.size());
    for (size_t i = 0; i < waits.size(); ++i) {
        // POLLNVAL marks a descriptor that is not open. Any other flag, such as POLLHUP alone,
        // counts as ready.
        if (waits[i].revents & POLLNVAL) ThrowErrno(EBADF, "wait for", "descriptors");
        answer[i] = waits[i].revents != 0;
    }
    return answer;
}

bool IsReady(int descriptor) {
    pollfd wait{descriptor, POLLIN, 0};
    // A zero timeout only checks the current state; a poll error also yields false.
    return ::poll(&wait, 1, 0) > 0;
}

}  // namespace tarvos::platform
