#pragma once
// Where named kernel objects live and how their files are made, opened and removed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/kernel_objects.h"

namespace tarvos::platform::kernel_objects {

inline constexpr uint32_t kRecordMagic = 0x4a424f4b;  // "KOBJ"

// The start of every object file. The state word is the futex word of events (0 reset, 1 set),
// mutexes (0 free, else the owner's thread id) and semaphores (the count).
struct ObjectRecord {
    uint32_t magic;
    uint32_t kind;
    uint32_t state;
    uint32_t parameter;  // events: 1 manual-reset; semaphores: the maximum count
    int32_t ownerPid;    // mutexes: the owner's process, for diagnostics
    uint32_t recursion;  // mutexes: levels the owner holds; written only by the owner
    uint64_t sectionSize;
    unsigned char reserved[32];
};
inline constexpr size_t kRecordSize = 64;
static_assert(sizeof(ObjectRecord) == kRecordSize);

// Opens the object of that name and kind, or makes it: a file of fileSize bytes whose record
// initialize fills in before any other process can see it.
ObjectHandle CreateOrOpenObject(const std::u16string& name, ObjectKind kind,
                                const ObjectSecurity& security, size_t fileSize,
                                const std::function<void(ObjectRecord&)>& initialize);
// Opens an existing object; kErrorFileNotFound when there is none.
ObjectHandle OpenObject(const std::u16string& name, ObjectKind kind);

inline ObjectRecord& RecordOf(const ObjectHandle& handle) {
    return *static_cast<ObjectRecord*>(handle.record());
}

}  // namespace tarvos::platform::kernel_objects
