#pragma once
// The plain volume of one Coffer image: reads and writes at volume offsets, carried out on the
// image's encrypted sectors behind its header.

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <span>

#include "xts_sectors.h"

namespace tarvos::vdisk {

inline constexpr uint64_t kImageHeaderBytes = 4096;

class VolumeFile {
public:
    // Takes the open image (read/write) and its data key; throws std::runtime_error when the image
    // is too small or not a whole number of sectors. directFd, when not -1, is the same image
    // opened read/write with O_DIRECT: sectors then move between the disk and sector-aligned
    // buffers without passing through the page cache (a file system that refuses a direct
    // transfer gets it through imageFd instead).
    VolumeFile(int imageFd, std::span<const uint8_t, kXtsKeySize> key, int directFd = -1);
    ~VolumeFile();
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;

    uint64_t size() const { return size_; }
    // Both answer the bytes done or a negative errno; a read past the end is short, a write past
    // the end fails with -ENOSPC.
    long Read(std::span<uint8_t> out, uint64_t offset);
    long Write(std::span<const uint8_t> in, uint64_t offset);
    int Sync();

private:
    XtsSectors& ThreadCipher();
    int ReadSectors(uint64_t first, std::span<uint8_t> buffer);
    int WriteSectors(uint64_t first, std::span<const uint8_t> buffer);

    int imageFd_;
    int directFd_;
    uint64_t size_ = 0;
    uint8_t key_[kXtsKeySize];
    // Partial-sector writes read, change and write back whole sectors: they run one at a time
    // and never beside a whole-sector write, whose data the write-back would otherwise undo.
    // Whole-sector writes share it.
    std::shared_mutex sectorWrites_;
};

}  // namespace tarvos::vdisk
