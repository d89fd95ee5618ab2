/*
 * A task queue drained by whichever thread runs it: Post appends under the mutex and wakes one
 * waiter, and each task runs after the lock is released, so a task may Post again. Quit sets a
 * flag that stops Run and RunUntil; only Run clears it, on leaving, so a later Run starts afresh.
 */
#include <algorithm>

#include "platform/com/apartment.h"

namespace tarvos::platform::com {
namespace {

// How often a nested loop looks at its condition when no task comes.
constexpr auto kNestedSlice = std::chrono::milliseconds(20);

}  // namespace

void QueueApartment::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

bool QueueApartment::RunOne(std::chrono::steady_clock::time_point until) {
    std::function<void()> task;
    {
        std::unique_lock lock(mutex_);
        // Returns false on time-out or while quit is set, without taking a task; tasks leave in
        // the order they were posted.
        if (!ready_.wait_until(lock, until, [&] { return quit_ || !tasks_.empty(); })) return false;
        if (quit_) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
    return true;
}

void QueueApartment::Run() {
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (quit_) {
                // Cleared here so the next Run does not end at once; a nested RunUntil leaves the
                // flag set so this outer loop ends as well.
                quit_ = false;
                return;
            }
        }
        RunOne(std::chrono::steady_clock::now() + std::chrono::hours(1));
    }
}

void QueueApartment::Quit() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    ready_.notify_all();
}

bool QueueApartment::RunUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        {
            const std::lock_guard lock(mutex_);
            if (quit_ || now >= deadline) return false;
        }
        // Each wait lasts at most 20 ms, so done is checked again even when no task comes; a 50 ms
        // timeout waits in slices of 20, 20 and 10.
        RunOne(std::min(deadline, now + kNestedSlice));
    }
}

}  // namespace tarvos::platform::com
