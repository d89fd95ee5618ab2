#pragma once
// A file mapped read-only into memory: the self-decrypting file the stub runs for. The payload is
// read in place from the mapping, never copied.

#include <cstddef>
#include <filesystem>
#include <span>

namespace tarvos::sealstub {

class MappedImage {
public:
    // Throws platform::SystemError when the file cannot be opened or mapped.
    static MappedImage Open(const std::filesystem::path& hostPath);

    MappedImage() = default;
    MappedImage(MappedImage&& other) noexcept;
    MappedImage& operator=(MappedImage&& other) noexcept;
    MappedImage(const MappedImage&) = delete;
    MappedImage& operator=(const MappedImage&) = delete;
    ~MappedImage();

    std::span<const std::byte> bytes() const { return {data_, size_}; }

private:
    MappedImage(const std::byte* data, size_t size) : data_(data), size_(size) {}
    void Unmap() noexcept;

    const std::byte* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace tarvos::sealstub
