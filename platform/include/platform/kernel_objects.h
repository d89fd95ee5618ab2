#pragma once
// Named kernel objects shared by the processes of a machine: sections (named shared memory),
// events, mutexes and semaphores, and waiting for one or any of several of them.
//
// Names: an empty name makes an unnamed object that only its handles reach. "Global\name" is seen
// by every session; any other name (optionally "Local\name") belongs to the caller's session. An
// object is a file "objects/<Global|Session<N>>/<encoded name>.kobj" under the machine root, so
// machine roots never share objects, and every character that could leave the folder ('/', '\',
// "..") is encoded. One name space holds every kind: opening a name as another kind fails with
// kErrorInvalidHandle.
//
// Lifetime: an object lives while a handle to it is open; the last handle to close removes it (an
// account cannot remove another account's object from the shared folder; that one stays until its
// owner's last handle closes or a later owner's). A mapped view keeps its memory, not the name.
// Whoever may write an object may also cut its file short; this process then runs on as if the
// cut bytes had been written with zeros (the object's own record is put back).
//
// Access: objects are made owner-only (mode 0600) unless ObjectSharing::kEveryAccount asks for
// mode 0666; opening another account's owner-only object fails with kErrorAccessDenied. With
// kEveryAccount any account may open, set or wait: the caller must check who its peers are.
// A process of the system account may make an object for another account
// (ObjectSecurity::OwnedBy): that account alone may then open it besides the system account, and
// an object of that name already made by a third account is refused with kErrorAccessDenied, so
// nobody can plant an object for another account's use. OwnerAccountId() tells who made an object.
// In a session's folder only objects that root or the caller's account made are taken; another
// account's object of that name is refused with kErrorAccessDenied, and an owner-only object is
// not taken from a file that others may write to. A session folder that another account made is
// not used: the caller's objects of that session then live in a folder of its own account.
// "Global\" objects are shared on purpose and their users check who made them.
//
// Failures throw SystemError (win_error.h).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "platform/unique_fd.h"

namespace tarvos::platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr size_t kMaximumWaitObjects = 64;

enum class ObjectSharing { kOwnerOnly, kEveryAccount };

// Who may open a new object, and whose it is.
struct ObjectSecurity {
    ObjectSecurity(ObjectSharing sharingMode = ObjectSharing::kOwnerOnly)  // NOLINT: implicit
        : sharing(sharingMode) {}
    // Owner-only, owned by that account; the caller must be the system account or that account.
    static ObjectSecurity OwnedBy(uid_t account) {
        ObjectSecurity security;
        security.owner = account;
        security.hasOwner = true;
        return security;
    }

    ObjectSharing sharing = ObjectSharing::kOwnerOnly;
    uid_t owner = 0;
    bool hasOwner = false;
};

enum class ObjectKind : uint32_t { kSection = 1, kEvent = 2, kMutex = 3, kSemaphore = 4 };

// An open named object: its file, kept open while the handle lives, and the mapping of the
// object's record at the start of the file.
class ObjectHandle {
public:
    ObjectHandle() = default;
    ObjectHandle(int file, int folder, std::string fileName, void* record, bool existed)
        : file_(file),
          folder_(folder),
          fileName_(std::move(fileName)),
          record_(record),
          existed_(existed) {}
    ~ObjectHandle();
    ObjectHandle(ObjectHandle&& other) noexcept;
    ObjectHandle& operator=(ObjectHandle&& other) noexcept;
    ObjectHandle(const ObjectHandle&) = delete;
    ObjectHandle& operator=(const ObjectHandle&) = delete;

    bool valid() const { return record_ != nullptr; }
    // The account that owns the object's file.
    uid_t OwnerAccountId() const;
    int file() const { return file_; }
    void* record() const { return record_; }
    // The name was taken when this handle was made: the handle opened the existing object.
    bool existed() const { return existed_; }
    // Puts the object's file back to its size and its record's kind, parameter and size back to
    // what they were when this handle was made, if a peer cut the file short or rewrote them, so
    // that others can open it again; true when there was anything to mend.
    bool Mend() const;
    // The object's name still leads to this handle's file: nobody removed it and made another of
    // that name. Cheaper than opening the name again.
    bool StillNamed() const;

private:
    void Close() noexcept;

    int file_ = -1;
    int folder_ = -1;
    std::string fileName_;
    void* record_ = nullptr;
    bool existed_ = false;
};

// A mapping of a section's memory; unmapped when it goes.
class SectionView {
public:
    SectionView() = default;
    SectionView(UniqueFd file, void* mapping, size_t mappingSize, std::byte* data, size_t size)
        : file_(std::move(file)),
          mapping_(mapping),
          mappingSize_(mappingSize),
          data_(data),
          size_(size) {}
    ~SectionView();
    SectionView(SectionView&& other) noexcept;
    SectionView& operator=(SectionView&& other) noexcept;
    SectionView(const SectionView&) = delete;
    SectionView& operator=(const SectionView&) = delete;

    std::byte* data() const { return data_; }
    size_t size() const { return size_; }
    std::span<std::byte> bytes() const { return {data_, size_}; }

private:
    void Unmap() noexcept;

    UniqueFd file_;
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    std::byte* data_ = nullptr;
    size_t size_ = 0;
};

// Named shared memory of a fixed size, zero-filled when made.
class Section {
public:
    // Opens the section of that name, or makes it with `size` bytes when there is none. An
    // existing section keeps its own size (AlreadyExisted() tells; Size() is the real size).
    static Section Create(const std::u16string& name, size_t size, ObjectSecurity security = {});
    // Opens an existing section; kErrorFileNotFound when there is none.
    static Section Open(const std::u16string& name);

    bool AlreadyExisted() const { return handle_.existed(); }
    uid_t OwnerAccountId() const { return handle_.OwnerAccountId(); }
    size_t Size() const { return size_; }
    // See ObjectHandle::Mend.
    bool Mend() const { return handle_.Mend(); }
    SectionView Map() const;

private:
    Section(ObjectHandle handle, size_t size) : handle_(std::move(handle)), size_(size) {}

    ObjectHandle handle_;
    size_t size_ = 0;
};

// An event, mutex or semaphore: a small record in shared memory whose state is a futex word.
class WaitableObject {
public:
    bool AlreadyExisted() const { return handle_.existed(); }
    uid_t OwnerAccountId() const { return handle_.OwnerAccountId(); }
    // See ObjectHandle::Mend.
    bool Mend() const { return handle_.Mend(); }
    // See ObjectHandle::StillNamed.
    bool StillNamed() const { return handle_.StillNamed(); }
    // What the object is, and its parameter (events: 1 manual-reset; semaphores: the maximum
    // count), as they were when it was opened. Every account that may open an object can write
    // its record; these are never read from it again, so a rewritten record cannot change how
    // this handle's waits and releases behave.
    ObjectKind Kind() const { return kind_; }
    uint32_t Parameter() const { return parameter_; }
    // The futex word of the object's state.
    uint32_t* StateWord() const;

protected:
    WaitableObject(ObjectHandle handle, ObjectKind kind);
    ~WaitableObject() = default;
    WaitableObject(WaitableObject&&) noexcept = default;
    WaitableObject& operator=(WaitableObject&&) noexcept = default;

    ObjectHandle handle_;
    ObjectKind kind_;
    uint32_t parameter_;
};

enum class EventReset { kManual, kAuto };

// A manual-reset event stays set until Reset() and releases every waiter; an auto-reset event
// releases one waiter and resets itself.
class Event : public WaitableObject {
public:
    // Opens the event of that name, or makes it; an existing event keeps its kind and state.
    static Event Create(const std::u16string& name, EventReset reset, bool initiallySet,
                        ObjectSecurity security = {});
    static Event Open(const std::u16string& name);

    void Set();
    void Reset();

private:
    explicit Event(ObjectHandle handle) : WaitableObject(std::move(handle), ObjectKind::kEvent) {}
};

// A mutex owned by one thread at a time, recursively. A thread that ends (or whose process ends)
// while owning it abandons it: the next waiter takes it and is told kAbandoned. Waiters look for a
// dead owner when they start waiting (after a few microseconds of watching the mutex, unless the
// wait is for no time at all) and then every kAbandonedCheckIntervalMs.
class Mutex : public WaitableObject {
public:
    // Opens the mutex of that name, or makes it, owned by the calling thread when initiallyOwned
    // (an existing mutex is not taken).
    static Mutex Create(const std::u16string& name, bool initiallyOwned,
                        ObjectSecurity security = {});
    static Mutex Open(const std::u16string& name);

    // Gives one level of ownership back; kErrorNotOwner when the calling thread does not own it.
    void Release();

private:
    explicit Mutex(ObjectHandle handle) : WaitableObject(std::move(handle), ObjectKind::kMutex) {}
};

// Gives back, when it goes, one level of ownership of a mutex the calling thread acquired.
class MutexHold {
public:
    explicit MutexHold(Mutex& mutex) : mutex_(mutex) {}
    ~MutexHold() {
        try {
            mutex_.Release();
        } catch (const std::exception&) {
            // Not owned any more (released early): nothing to give back.
        }
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    Mutex& mutex_;
};

inline constexpr uint32_t kAbandonedCheckIntervalMs = 100;

// A counter between 0 and a maximum; waiting takes one, Release gives some back.
class Semaphore : public WaitableObject {
public:
    // Opens the semaphore of that name, or makes it; kErrorInvalidParameter unless
    // 0 <= initialCount <= maximumCount and maximumCount > 0.
    static Semaphore Create(const std::u16string& name, uint32_t initialCount,
                            uint32_t maximumCount, ObjectSecurity security = {});
    static Semaphore Open(const std::u16string& name);

    // Adds count and returns the count before; kErrorTooManyPosts (nothing added) when the sum
    // would pass the maximum.
    uint32_t Release(uint32_t count = 1);

private:
    explicit Semaphore(ObjectHandle handle)
        : WaitableObject(std::move(handle), ObjectKind::kSemaphore) {}
};

enum class WaitStatus { kSignaled, kAbandoned, kTimeout };

struct WaitResult {
    WaitStatus status = WaitStatus::kTimeout;
    size_t index = 0;  // the object that was acquired (kSignaled, kAbandoned)
};

// Waits up to timeoutMs (kInfinite: without end) for the object to be signaled and acquires it:
// an auto-reset event is reset, a semaphore counted down, a mutex owned.
WaitResult WaitOne(WaitableObject& object, uint32_t timeoutMs);
// Waits for any of 1..kMaximumWaitObjects objects and acquires exactly one: the first in the list
// of those signaled. kErrorInvalidParameter for an empty or too long list.
WaitResult WaitAny(std::span<WaitableObject* const> objects, uint32_t timeoutMs);
WaitResult WaitAny(std::initializer_list<WaitableObject*> objects, uint32_t timeoutMs);

// A 64-bit value unique on the machine across processes and restarts: 63 bits from RAND_bytes with
// the top bit set, so it never equals the small well-known ids below 2^63. Two values are equal
// with a chance of 2^-63 a pair, which no counter shared by every account can do better without
// letting any account reset it.
uint64_t AllocateLocallyUniqueId();

}  // namespace tarvos::platform
