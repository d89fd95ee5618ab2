#pragma once
// Random access to the bytes of a file or of a memory buffer, for the format readers: every read is
// bounds-checked and reports whether it was complete, so a malformed file can never make a reader
// look outside it. This header holds only the interface, so that readers built without the
// platform layer (the Windows stub) can use the PE walk.

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace tarvos::ciphercore
