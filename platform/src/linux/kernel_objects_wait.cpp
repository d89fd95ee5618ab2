// Waiting for kernel objects. One loop serves WaitOne and WaitAny: try to acquire each object in
// order (compare-and-swap on its state word), and when none is free, watch the words for a few
// microseconds (a peer's answer to a hand-off usually comes that soon, and a sleep and a wake-up
// cost more), then sleep in futex_waitv on all of their words at once, each with the value just
// seen, so a change between the look and the sleep makes the sleep return at once. Every wake-up,
// real or spurious, goes round the loop again.
//
// A mutex's word holds its owner's thread id. A dead owner never releases it, so while a mutex is
// among the objects, the waiter looks at its owner when it starts and then at least every
// kAbandonedCheckIntervalMs: an owner thread that no longer exists (or is a zombie) has abandoned
// the mutex, and the waiter takes it over with a compare-and-swap from the dead id to its own.
// Thread ids are those of the machine's one pid name space; an id reused within one interval by a
// new thread would hide the abandonment until that thread ends.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <span>
#include <string>

#include "kernel_objects_futex.h"
#include "kernel_objects_store.h"
#include "platform/kernel_objects.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"

namespace tarvos::platform {

using kernel_objects::ObjectRecord;
using kernel_objects::Word;

namespace {

enum class Attempt { kAcquired, kAbandoned, kBusy };

// How long a waiter watches the state words before it sleeps.
constexpr std::chrono::microseconds kSpin{50};
constexpr uint32_t kSpinRoundsPerClockLook = 16;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

ObjectRecord& RecordOfWord(uint32_t* word) {
    // The state word's place in the record is fixed; go back from it to the record.
    return *reinterpret_cast<ObjectRecord*>(reinterpret_cast<unsigned char*>(word) -
                                            offsetof(ObjectRecord, state));
}

void TakeOwnership(ObjectRecord& record) {
    record.ownerPid = ::getpid();
    record.recursion = 1;
}

// Tries to acquire the object; on kBusy, seen is the state word's value to sleep on.
// The kind and parameter are the handle's, not the record's: see WaitableObject::Kind().
Attempt TryAcquire(const WaitableObject& object, ObjectRecord& record, uint32_t& seen) {
    auto state = Word(record.state);
    seen = state.load();
    switch (object.Kind()) {
        case ObjectKind::kEvent:
            if (object.Parameter() == 1) return seen != 0 ? Attempt::kAcquired : Attempt::kBusy;
            while (seen != 0) {
                if (state.compare_exchange_weak(seen, 0)) return Attempt::kAcquired;
            }
            return Attempt::kBusy;
        case ObjectKind::kSemaphore:
            while (seen != 0) {
                if (state.compare_exchange_weak(seen, seen - 1)) return Attempt::kAcquired;
            }
            return Attempt::kBusy;
        case ObjectKind::kMutex: {
            const uint32_t self = CurrentThreadId();
            if (seen == self) {
                ++record.recursion;
                return Attempt::kAcquired;
            }
            while (seen == 0) {
                if (state.compare_exchange_weak(seen, self)) {
                    TakeOwnership(record);
                    return Attempt::kAcquired;
                }
            }
            return Attempt::kBusy;
        }
        case ObjectKind::kSection:
            break;
    }
    throw SystemError(kErrorInvalidHandle, "waiting for an object that cannot be waited for");
}

// False when the thread is gone or its process is a zombie.
bool ThreadAlive(uint32_t tid) {
    if (::kill(pid_t(tid), 0) != 0 && errno == ESRCH) return false;
    // A killed process stays a zombie until its parent reaps it; its threads are dead already.
    const std::string statPath = "/proc/" + std::to_string(tid) + "/stat";
    const UniqueFd stat(::open(statPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat.valid()) return errno != ENOENT;
    std::array<char, 512> text{};
    const ssize_t got = ::read(stat.get(), text.data(), text.size() - 1);
    if (got <= 0) return true;
    const std::string line(text.data(), size_t(got));
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return true;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

// Takes over a mutex whose owner is dead; false when it has a live owner or is free again.
bool TryTakeAbandoned(ObjectRecord& record) {
    auto state = Word(record.state);
    uint32_t owner = state.load();
    if (owner == 0 || ThreadAlive(owner)) return false;
    if (!state.compare_exchange_strong(owner, CurrentThreadId())) return false;
    TakeOwnership(record);
    return true;
}

// True as soon as one of the words differs from the value its waiter saw; false after the spin.
bool SpinUntilChanged(std::span<const futex_waitv> waiters) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t round = 1;; ++round) {
        for (const futex_waitv& waiter : waiters) {
            auto* word = reinterpret_cast<uint32_t*>(uintptr_t(waiter.uaddr));
            if (std::atomic_ref<uint32_t>(*word).load(std::memory_order_relaxed) != waiter.val) {
                return true;
            }
        }
        CpuRelax();
        if (round % kSpinRoundsPerClockLook == 0) {
            if (std::chrono::steady_clock::now() - start >= kSpin) return false;
            // On a busy machine the peer may be waiting for this very processor: give it way.
            ::sched_yield();
        }
    }
}

}  // namespace

WaitResult WaitAny(std::span<WaitableObject* const> objects, uint32_t timeoutMs) {
    if (objects.empty() || objects.size() > kMaximumWaitObjects) {
        throw SystemError(kErrorInvalidParameter, "waiting for no objects or too many");
    }
    std::array<ObjectRecord*, kMaximumWaitObjects> records{};
    bool anyMutex = false;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i] == nullptr) throw SystemError(kErrorInvalidHandle, "waiting for nothing");
        records[i] = &RecordOfWord(objects[i]->StateWord());
        anyMutex = anyMutex || objects[i]->Kind() == ObjectKind::kMutex;
    }
    const int64_t start = NowMs();
    const int64_t deadline = timeoutMs == kInfinite ? INT64_MAX : start + timeoutMs;
    int64_t nextOwnerCheck = start;
    std::array<futex_waitv, kMaximumWaitObjects> waiters{};
    bool spun = false;
    for (;;) {
        for (size_t i = 0; i < objects.size(); ++i) {
            uint32_t seen = 0;
            if (TryAcquire(*objects[i], *records[i], seen) == Attempt::kAcquired) {
                return {WaitStatus::kSignaled, i};
            }
            waiters[i] =
                futex_waitv{seen, reinterpret_cast<uintptr_t>(&records[i]->state), FUTEX_32, 0};
        }
        // The peer of a hand-off usually answers within microseconds: watch the words a moment
        // before paying for a sleep and a wake-up. Only once, so that a long wait costs one spin.
        if (!spun && timeoutMs != 0) {
            spun = true;
            if (SpinUntilChanged(std::span(waiters.data(), objects.size()))) continue;
        }
        int64_t now = NowMs();
        if (anyMutex && now >= nextOwnerCheck) {
            for (size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->Kind() == ObjectKind::kMutex && TryTakeAbandoned(*records[i])) {
                    return {WaitStatus::kAbandoned, i};
                }
            }
            now = NowMs();
            nextOwnerCheck = now + kAbandonedCheckIntervalMs;
        }
        if (now >= deadline) return {WaitStatus::kTimeout, 0};
        const int64_t wakeAt = anyMutex ? std::min(deadline, nextOwnerCheck) : deadline;
        timespec until{};
        timespec* untilPointer = nullptr;
        if (wakeAt != INT64_MAX) {
            until.tv_sec = time_t(wakeAt / 1000);
            until.tv_nsec = long(wakeAt % 1000) * 1'000'000;
            untilPointer = &until;
        }
        // EFAULT: a peer cut an object's file short; the next look at the words repairs it.
        if (::syscall(SYS_futex_waitv, waiters.data(), unsigned(objects.size()), 0u, untilPointer,
                      CLOCK_MONOTONIC) < 0 &&
            errno != EAGAIN && errno != ETIMEDOUT && errno != EINTR && errno != EFAULT) {
            ThrowErrno(errno, "wait for", "kernel objects");
        }
    }
}

WaitResult WaitAny(std::initializer_list<WaitableObject*> objects, uint32_t timeoutMs) {
    return WaitAny(std::span<WaitableObject* const>(objects.begin(), objects.size()), timeoutMs);
}

WaitResult WaitOne(WaitableObject& object, uint32_t timeoutMs) {
    WaitableObject* const objects[] = {&object};
    return WaitAny(objects, timeoutMs);
}

}  // namespace tarvos::platform
