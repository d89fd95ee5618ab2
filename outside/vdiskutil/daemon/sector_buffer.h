#pragma once
// Sector-aligned memory that a thread keeps and reuses: its pages are mapped already when the
// next request comes (fresh pages cost a fault and a clearing each), and direct transfers of the
// image accept it. It is asked for as transparent huge pages: the kernel then maps and pins a
// 1 MiB request as part of one huge page instead of 256 small ones (about a quarter less server
// CPU per MiB written, measured with vdisk_throughput).

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

#include "xts_sectors.h"

namespace tarvos::vdisk {

class SectorBuffer {
public:
    // At least `size` bytes; what was there before is not kept when the buffer grows. Throws
    // std::bad_alloc.
    std::span<uint8_t> Get(size_t size) {
        if (size > capacity_) {
            const size_t capacity = (size + kHugePage - 1) / kHugePage * kHugePage;
            memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, capacity)));
            capacity_ = memory_ ? capacity : 0;
            if (!memory_) throw std::bad_alloc();
            // Without huge pages (none in the kernel, or switched off) small ones serve as well.
            ::madvise(memory_.get(), capacity, MADV_HUGEPAGE);
        }
        return {memory_.get(), size};
    }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;

    struct Free {
        void operator()(uint8_t* memory) const { std::free(memory); }
    };
    std::unique_ptr<uint8_t, Free> memory_;
    size_t capacity_ = 0;
};

}  // namespace tarvos::vdisk
