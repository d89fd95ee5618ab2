/*
 * Two ByteStore implementations that hold references, not copies, so the file or vector must
 * outlive the store. Writes through a MemoryByteStore change the caller's own vector.
 */
#pragma once
// The byte stores over a file and over a memory buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_store_base.h"
#include "platform/file.h"

namespace tarvos::ciphercore {

class FileByteStore final : public ByteStore {
public:
    // Only the reference is kept; the File is neither opened nor closed here.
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
