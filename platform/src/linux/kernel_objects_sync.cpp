// Events, mutexes and semaphores: making them and changing their state. Waiting is in
// kernel_objects_wait.cpp.

#include <unistd.h>

#include "kernel_objects_futex.h"
#include "kernel_objects_store.h"
#include "platform/kernel_objects.h"
#include "platform/process.h"
#include "platform/win_error.h"

namespace tarvos::platform {

using kernel_objects::kRecordSize;
using kernel_objects::ObjectRecord;
using kernel_objects::RecordOf;
using kernel_objects::WakeAll;
using kernel_objects::Word;

// The record's parameter is read once, when the handle is wrapped; Semaphore::Release and the
// waits use this copy, so a peer that rewrites the shared record later does not change the maximum
// count or the reset mode.
WaitableObject::WaitableObject(ObjectHandle handle, ObjectKind kind)
    : handle_(std::move(handle)),
      kind_(kind),
      parameter_(Word(RecordOf(handle_).parameter).load()) {}

// The waits go back from this pointer to the whole record by the state field's offset, so it must
// point into the mapped record.
uint32_t* WaitableObject::StateWord() const {
    return &RecordOf(handle_).state;
}

Event Event::Create(const std::u16string& name, EventReset reset, bool initiallySet,
                    ObjectSecurity security) {
    // The initializer runs only when this call makes the object; when the name already exists,
    // reset and initiallySet are ignored and the existing state stays.
    return Event(kernel_objects::CreateOrOpenObject(
        name, ObjectKind::kEvent, security, kRecordSize, [&](ObjectRecord& record) {
            record.kind = uint32_t(ObjectKind::kEvent);
            // A manual-reset event stays set for every waiter, while an auto-reset one is swapped
            // back to 0 by the one waiter that takes it.
            record.parameter = reset == EventReset::kManual ? 1 : 0;
            record.state = initiallySet ? 1 : 0;
        }));
}

Event Event::Open(const std::u16string& name) {
    return Event(kernel_objects::OpenObject(name, ObjectKind::kEvent));
}

void Event::Set() {
    ObjectRecord& record = RecordOf(handle_);
    // Storing before waking matters: a waiter that went to sleep on the value 0 sees the 1 and
    // returns at once.
    Word(record.state).store(1);
    WakeAll(record.state);
}

void Event::Reset() {
    // No wake is needed, since nothing waits for an event to become reset.
    Word(RecordOf(handle_).state).store(0);
}

Mutex Mutex::Create(const std::u16string& name, bool initiallyOwned, ObjectSecurity security) {
    return Mutex(kernel_objects::CreateOrOpenObject(name, ObjectKind::kMutex, security, kRecordSize,
                                                    [&](ObjectRecord& record) {
                                                        record.kind = uint32_t(ObjectKind::kMutex);
                                                        if (initiallyOwned) {
                                                            record.state = CurrentThreadId();
                                                            record.ownerPid = ::getpid();
                                                            // Recursion 1 means one Release frees the mutex; a
                                                            // mutex that already existed is not owned by this
                                                            // call.
                                                            record.recursion = 1;
                                                        }
                                                    }));
}

Mutex Mutex::Open(const std::u16string& name) {
    return Mutex(kernel_objects::OpenObject(name, ObjectKind::kMutex));
}

void Mutex::Release() {
    ObjectRecord& record = RecordOf(handle_);
    if (Word(record.state).load() != CurrentThreadId() || record.recursion == 0) {
        throw SystemError(kErrorNotOwner, "mutex released by a thread that does not own it");
    }
    // Each nested acquire adds a level, so a mutex taken twice keeps its word after the first
    // Release (recursion 2 to 1).
    if (--record.recursion > 0) return;
    // The pid is cleared before the word goes to 0, because a new owner may write its own pid as
    // soon as the word is free.
    record.ownerPid = 0;
    Word(record.state).store(0);
    WakeAll(record.state);
}

Semaphore Semaphore::Create(const std::u16string& name, uint32_t initialCount,
                            uint32_t maximumCount, ObjectSecurity security) {
    if (maximumCount == 0 || initialCount > maximumCount) {
        throw SystemError(kErrorInvalidParameter, "semaphore counts");
    }
    return Semaphore(kernel_objects::CreateOrOpenObject(
        name, ObjectKind::kSemaphore, security, kRecordSize, [&](ObjectRecord& record) {
            record.kind = uint32_t(ObjectKind::kSemaphore);
            record.parameter = maximumCount;
            record.state = initialCount;
        }));
}

Semaphore Semaphore::Open(const std::u16string& name) {
    return Semaphore(kernel_objects::OpenObject(name, ObjectKind::kSemaphore));
}

uint32_t Semaphore::Release(uint32_t count) {
    ObjectRecord& record = RecordOf(handle_);
    const uint32_t maximum = parameter_;
    if (count == 0) throw SystemError(kErrorInvalidParameter, "semaphore released by nothing");
    uint32_t previous = Word(record.state).load();
    do {
        // Both tests keep the arithmetic from wrapping: with maximum 5 and previous 4, a count of
        // 2 gives 4 > 3 and throws, and a count of 1 gives 5. A failed compare_exchange_weak
        // reloads previous, so the test runs again on the fresh count.
        if (count > maximum || previous > maximum - count) {
            throw SystemError(kErrorTooManyPosts, "semaphore released past its maximum count");
        }
    } while (!Word(record.state).compare_exchange_weak(previous, previous + count));
    WakeAll(record.state);
    // Returns the count as it was before this release.
    return previous;
}

}  // namespace tarvos::platform
