#pragma once
// Random access to the bytes of a file or of a memory buffer, for the format readers: every read is
// bounds-checked and reports whether it was complete, so a malformed file can never make a reader
// look outside it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/file.h"

namespace tarvos::ciphercore {

class ByteStore {
public:
    virtual ~ByteStore() = default;
    virtual uint64_t Size() = 0;
    // True only when all of buffer was filled from offset on; never throws.
    virtual bool ReadAt(uint64_t offset, std::span<std::byte> buffer) = 0;
    // True when all bytes were written (a write past the end extends the store); never throws.
    virtual bool WriteAt(uint64_t offset, std::span<const std::byte> data) = 0;
};

class FileByteStore final : public ByteStore {
public:
    explicit FileByteStore(platform::File& file) : file_(file) {}
    uint64_t Size() override;
    bool ReadAt(uint64_t offset, std::span<std::byte> buffer) override;
    bool WriteAt(uint64_t offset, std::span<const std::byte> data) override;

private:
    platform::File& file_;
};

class MemoryByteStore final : public ByteStore {
public:
    explicit MemoryByteStore(std::vector<std::byte>& bytes) : bytes_(bytes) {}
    uint64_t Size() override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, std::span<std::byte> buffer) override;
    bool WriteAt(uint64_t offset, std::span<const std::byte> data) override;

private:
    std::vector<std::byte>& bytes_;
};

}  // namespace tarvos::ciphercore
