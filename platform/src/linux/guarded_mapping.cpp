// The guard keeps its mappings in a table that the signal handler reads without locks: blocks of
// slots, never freed, linked by atomic pointers. A slot goes free -> claimed (being filled in or
// emptied by one thread) -> live (published) -> busy (a handler repairs it) -> live. Whoever
// unmaps waits until no handler holds the slot, so a repair never lands on memory that has been
// handed back to the system and reused.
//
// The handler calls only what is safe in a signal handler: fstat, ftruncate, pread, pwrite, mmap,
// sigaction and raise, plus atomics. It never touches the guarded memory itself while the file
// may be cut again (a fault inside the handler would end the process): the record goes back
// through pwrite.

#include "guarded_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel_objects_store.h"
#include "platform/win_error.h"

namespace tarvos::platform::kernel_objects {
namespace {

enum SlotState : uint32_t { kFree, kClaimed, kLive, kBusy };

struct Slot {
    std::atomic<uint32_t> state{kFree};
    uintptr_t start = 0;
    size_t length = 0;
    int fd = -1;
    uint64_t fileSize = 0;
    uint32_t regrowths = 0;
    ObjectRecord record{};
};

constexpr size_t kSlotsPerBlock = 256;

struct Block {
    Slot slots[kSlotsPerBlock];
    std::atomic<Block*> next{nullptr};
};

constinit Block g_firstBlock;
// Further blocks, owned here and linked from g_firstBlock; only ever added.
std::mutex g_growLock;
std::vector<std::unique_ptr<Block>> g_moreBlocks;

struct sigaction g_previousAction {};
std::once_flag g_handlerInstalled;

// Writes back what identifies the object (magic, kind, parameter, section size), leaving its state
// as it now is: the cut may have taken any of them, and openers check them.
void RestoreRecord(const Slot& slot) {
    if (slot.record.magic != kRecordMagic) return;
    const ObjectRecord& saved = slot.record;
    (void)!::pwrite(slot.fd, &saved.magic, sizeof saved.magic, offsetof(ObjectRecord, magic));
    (void)!::pwrite(slot.fd, &saved.kind, sizeof saved.kind, offsetof(ObjectRecord, kind));
    (void)!::pwrite(slot.fd, &saved.parameter, sizeof saved.parameter,
                    offsetof(ObjectRecord, parameter));
    (void)!::pwrite(slot.fd, &saved.sectionSize, sizeof saved.sectionSize,
                    offsetof(ObjectRecord, sectionSize));
}

// Grows the slot's file back, or gives the slot's range private pages; false when neither worked.
bool Repair(Slot& slot) {
    struct stat st {};
    const bool cut = ::fstat(slot.fd, &st) == 0 && uint64_t(st.st_size) < slot.fileSize;
    if (cut && slot.regrowths < kMaximumRegrowths &&
        ::ftruncate(slot.fd, off_t(slot.fileSize)) == 0) {
        ++slot.regrowths;
        RestoreRecord(slot);
        return true;
    }
    void* privatePages =
        ::mmap(reinterpret_cast<void*>(slot.start), slot.length, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (privatePages == MAP_FAILED) return false;
    if (slot.record.magic == kRecordMagic && slot.length >= sizeof(ObjectRecord)) {
        auto& record = *static_cast<ObjectRecord*>(privatePages);
        record.magic = slot.record.magic;
        record.kind = slot.record.kind;
        record.parameter = slot.record.parameter;
        record.sectionSize = slot.record.sectionSize;
    }
    return true;
}

// Repairs the guarded mapping that holds address; false when no guarded mapping holds it.
bool RepairAt(uintptr_t address) {
    for (Block* block = &g_firstBlock; block != nullptr;
         block = block->next.load(std::memory_order_acquire)) {
        for (Slot& slot : block->slots) {
            const uint32_t state = slot.state.load(std::memory_order_acquire);
            if (state != kLive && state != kBusy) continue;
            if (address < slot.start || address - slot.start >= slot.length) continue;
            uint32_t expected = kLive;
            if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) {
                // Another thread repairs it right now: the access runs again after it.
                return expected == kBusy;
            }
            const bool repaired = Repair(slot);
            slot.state.store(kLive, std::memory_order_release);
            return repaired;
        }
    }
    return false;
}

// Hands the signal to whoever had it before, as if the guard were not there.
void Forward(int signal, siginfo_t* info, void* context) {
    if ((g_previousAction.sa_flags & SA_SIGINFO) != 0 && g_previousAction.sa_sigaction != nullptr) {
        g_previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousAction.sa_handler != SIG_DFL && g_previousAction.sa_handler != SIG_IGN) {
        g_previousAction.sa_handler(signal);
        return;
    }
    // The default ends the process. A fault would simply happen again on return; a signal sent by
    // kill would not, so it is raised again (delivered once this handler returns).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const bool repaired = info != nullptr && info->si_code == BUS_ADRERR &&
                          RepairAt(reinterpret_cast<uintptr_t>(info->si_addr));
    if (!repaired) Forward(signal, info, context);
    errno = savedErrno;
}

void InstallHandler() {
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &g_previousAction) != 0) {
        ThrowErrno(errno, "guard", "kernel object mappings");
    }
}

Slot& ClaimSlot() {
    for (;;) {
        Block* last = nullptr;
        for (Block* block = &g_firstBlock; block != nullptr;
             block = block->next.load(std::memory_order_acquire)) {
            for (Slot& slot : block->slots) {
                uint32_t expected = kFree;
                if (slot.state.compare_exchange_strong(expected, kClaimed,
                                                       std::memory_order_acq_rel)) {
                    return slot;
                }
            }
            last = block;
        }
        const std::lock_guard lock(g_growLock);
        // Another thread may have added a block meanwhile; then look again.
        if (last->next.load(std::memory_order_acquire) != nullptr) continue;
        g_moreBlocks.push_back(std::make_unique<Block>());
        last->next.store(g_moreBlocks.back().get(), std::memory_order_release);
    }
}

Slot* FindSlot(void* mapping) {
    const auto start = reinterpret_cast<uintptr_t>(mapping);
    for (Block* block = &g_firstBlock; block != nullptr;
         block = block->next.load(std::memory_order_acquire)) {
        for (Slot& slot : block->slots) {
            const uint32_t state = slot.state.load(std::memory_order_acquire);
            if ((state == kLive || state == kBusy) && slot.start == start) return &slot;
        }
    }
    return nullptr;
}

// Takes a live slot for this thread alone, waiting while a handler repairs it.
void HoldSlot(Slot& slot) {
    uint32_t expected = kLive;
    while (!slot.state.compare_exchange_weak(expected, kClaimed, std::memory_order_acq_rel)) {
        expected = kLive;
        std::this_thread::yield();
    }
}

}  // namespace

void* MapGuarded(int fd, size_t length, const char* shown) {
    std::call_once(g_handlerInstalled, &InstallHandler);
    struct stat st {};
    if (::fstat(fd, &st) != 0) ThrowErrno(errno, "map", shown);
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) ThrowErrno(errno, "map", shown);
    Slot& slot = ClaimSlot();
    slot.start = reinterpret_cast<uintptr_t>(mapping);
    slot.length = length;
    slot.fd = fd;
    slot.fileSize = std::max<uint64_t>(uint64_t(st.st_size), length);
    slot.regrowths = 0;
    slot.record = ObjectRecord{};
    // The file was at least `length` bytes a moment ago; a read here that faults is repaired
    // like any other, once the slot is live.
    slot.state.store(kLive, std::memory_order_release);
    RememberRecord(mapping);
    return mapping;
}

void RememberRecord(void* mapping) noexcept {
    Slot* slot = FindSlot(mapping);
    if (slot == nullptr || slot->length < sizeof(ObjectRecord)) return;
    // Read through the file, not the mapping: the copy is taken while the slot is held, and a
    // fault then would wait for this very thread.
    HoldSlot(*slot);
    ObjectRecord record{};
    if (::pread(slot->fd, &record, sizeof record, 0) == ssize_t(sizeof record)) {
        slot->record = record;
    }
    slot->state.store(kLive, std::memory_order_release);
}

bool MendGuarded(void* mapping) noexcept {
    Slot* slot = FindSlot(mapping);
    if (slot == nullptr) return false;
    HoldSlot(*slot);
    struct stat st {};
    bool mended = ::fstat(slot->fd, &st) == 0 && uint64_t(st.st_size) < slot->fileSize;
    if (mended) {
        Repair(*slot);
    } else if (slot->record.magic == kRecordMagic) {
        ObjectRecord now{};
        mended = ::pread(slot->fd, &now, sizeof now, 0) == ssize_t(sizeof now) &&
                 (now.magic != slot->record.magic || now.kind != slot->record.kind ||
                  now.parameter != slot->record.parameter ||
                  now.sectionSize != slot->record.sectionSize);
        if (mended) RestoreRecord(*slot);
    }
    slot->state.store(kLive, std::memory_order_release);
    return mended;
}

void UnmapGuarded(void* mapping, size_t length) noexcept {
    if (Slot* slot = FindSlot(mapping)) {
        HoldSlot(*slot);
        slot->start = 0;
        slot->fd = -1;
        slot->state.store(kFree, std::memory_order_release);
    }
    ::munmap(mapping, length);
}

}  // namespace tarvos::platform::kernel_objects
