#pragma once
// Sector-aligned memory that a thread keeps and reuses: its pages are mapped already when the
// next request comes (fresh pages cost a fault and a clearing each), and direct transfers of the
// image accept it.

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
            const size_t capacity = (size + kSectorSize - 1) / kSectorSize * kSectorSize;
            memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(kSectorSize, capacity)));
            capacity_ = memory_ ? capacity : 0;
            if (!memory_) throw std::bad_alloc();
        }
        return {memory_.get(), size};
    }

private:
    struct Free {
        void operator()(uint8_t* memory) const { std::free(memory); }
    };
    std::unique_ptr<uint8_t, Free> memory_;
    size_t capacity_ = 0;
};

}  // namespace tarvos::vdisk
