#pragma once
// Object files are mapped shared by every process that opens them, and a process that may write a
// file may also cut it short: touching a page past the new end then raises SIGBUS, which would end
// the process. The ticket service maps files that other accounts (and its clients' own accounts)
// can write, so every object mapping is guarded:
//
// - SIGBUS inside a guarded mapping whose file was cut grows the file back to the size it had when
//   it was mapped (the kernel fills what was cut with zeros), writes the object's record back if
//   the cut took it, and lets the faulting access run again against the file: the processes go on
//   sharing the object, with the cut bytes zero, as if a peer had written zeros there.
// - Where the file cannot be grown, was not cut (a disk that is full faults the same way), or has
//   been cut again and again (kMaximumRegrowths), the mapping is replaced by private zero pages:
//   this process runs on, no longer sharing that object.
// - SIGBUS anywhere else goes to the handler that was there before, or ends the process as it
//   would have without the guard.
//
// A futex call on a cut page fails with EFAULT instead of faulting; the waits read the word first,
// which faults and repairs, and then call again.

#include <cstddef>
#include <cstdint>

namespace tarvos::platform::kernel_objects {

// After this many regrowths of one mapping, the guard gives the mapping private pages instead:
// a peer that cuts the file in a loop must not keep this process faulting for ever.
inline constexpr uint32_t kMaximumRegrowths = 64;

// Maps the first `length` bytes of fd shared and read-write, guarded until UnmapGuarded. fd must
// stay open until then: a repair grows the file through it. The mapping starts with the object's
// record, which a repair restores as RememberRecord last saw it (at first, as mapped).
void* MapGuarded(int fd, size_t length, const char* shown);
void UnmapGuarded(void* mapping, size_t length) noexcept;
// Saves the record at the start of a guarded mapping as the one a repair writes back (after a
// new object's record is filled in).
void RememberRecord(void* mapping) noexcept;

// Grows a guarded mapping's file back now if it was cut, without waiting for a fault, and writes
// back what identifies the object if someone rewrote it: for an object that others open by name,
// whose openers refuse a cut file or another kind. True when there was anything to mend.
bool MendGuarded(void* mapping) noexcept;

}  // namespace tarvos::platform::kernel_objects
