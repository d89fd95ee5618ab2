/*
 * Maps the whole file read-only and private, and owns the mapping until destruction or a move. The
 * descriptor is shared for reading only and closes when Open returns. A move leaves the source
 * empty.
 */
#include "mapped_image.h"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "platform/file.h"
#include "platform/win_error.h"

namespace tarvos::sealstub {

MappedImage MappedImage::Open(const std::filesystem::path& hostPath) {
    // Others may read the file meanwhile, nobody may change it while it is mapped.
    platform::File file =
        platform::File::Open(hostPath, platform::Access::kRead, platform::kShareRead);
    const uint64_t size = file.Size();
    // mmap rejects a length of 0, so an empty file gives an unmapped image whose bytes() is empty.
    if (size == 0) return MappedImage();
    // Only where size_t is narrower than 64 bits can a file be too large to map.
    if (size > SIZE_MAX) platform::ThrowErrno(EFBIG, "map", hostPath.string());
    void* mapping = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, file.NativeHandle(), 0);
    if (mapping == MAP_FAILED) platform::ThrowErrno(errno, "map", hostPath.string());
    // The mapping outlives the descriptor.
    return MappedImage(static_cast<const std::byte*>(mapping), size_t(size));
}

MappedImage::MappedImage(MappedImage&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// Without the self-check, Unmap would drop the mapping that is about to be taken over.
MappedImage& MappedImage::operator=(MappedImage&& other) noexcept {
    if (this != &other) {
        Unmap();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedImage::~MappedImage() {
    Unmap();
}

void MappedImage::Unmap() noexcept {
    // munmap takes a non-const pointer; the mapping itself stays read-only.
    if (data_ != nullptr) ::munmap(const_cast<std::byte*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tarvos::sealstub
