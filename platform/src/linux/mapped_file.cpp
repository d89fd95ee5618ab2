/*
 * Maps a whole file read-only into memory. The result is a movable owner that unmaps the file
 * exactly once; an empty file gives an empty object with no mapping.
 */
#include "platform/mapped_file.h"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "platform/file.h"
#include "platform/win_error.h"

namespace tarvos::platform {

MappedFile MappedFile::Open(const std::filesystem::path& hostPath) {
    // Others may read the file meanwhile, nobody may change it while it is mapped.
    File file = File::Open(hostPath, Access::kRead, kShareRead);
    // mmap refuses a length of zero, so an empty file gives an empty MappedFile.
    const uint64_t size = file.Size();
    if (size == 0) return MappedFile();
    // Only where size_t is narrower than 64 bits can a file be too large to map; it is then
    // reported as EFBIG.
    if (size > SIZE_MAX) ThrowErrno(EFBIG, "map", hostPath.string());
    void* mapping = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, file.NativeHandle(), 0);
    if (mapping == MAP_FAILED) ThrowErrno(errno, "map", hostPath.string());
    // The mapping outlives the descriptor.
    return MappedFile(static_cast<const std::byte*>(mapping), size_t(size));
}

// The moved-from object is left with null data and size 0, so its destructor unmaps nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The self-check keeps a self-move from unmapping the object's own data before it is
        // taken.
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    Unmap();
}

void MappedFile::Unmap() noexcept {
    if (data_ != nullptr) ::munmap(const_cast<std::byte*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tarvos::platform
