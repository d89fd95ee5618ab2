#pragma once
// A file mapped read-only into memory, read in place and never copied (the self-decrypting file
// the stub runs for). An empty file maps to no bytes.

#include <cstddef>
#include <filesystem>
#include <span>

namespace tarvos::platform {

class MappedFile {
public:
    // Opened sharing only reading, mapped privately; the mapping outlives the file's name. Throws
    // SystemError when the file cannot be opened or mapped.
    static MappedFile Open(const std::filesystem::path& hostPath);

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const std::byte> bytes() const { return {data_, size_}; }

private:
    MappedFile(const std::byte* data, size_t size) : data_(data), size_(size) {}
    void Unmap() noexcept;

    const std::byte* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace tarvos::platform
