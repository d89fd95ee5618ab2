/*
 * Implements both byte stores. The file store forwards to the platform file and turns any
 * exception into size 0 or false. The memory store checks reads against the vector's bounds and
 * grows the vector on writes.
 */
#include "byte_store.h"

#include <cstring>

namespace tarvos::ciphercore {

uint64_t FileByteStore::Size() {
    try {
        return file_.Size();
    } catch (...) {
        return 0;
    }
}

// A short read counts as failure: the count returned must equal the whole buffer.
bool FileByteStore::ReadAt(uint64_t offset, std::span<std::byte> buffer) {
    try {
        return file_.ReadAt(offset, buffer) == buffer.size();
    } catch (...) {
        return false;
    }
}

bool FileByteStore::WriteAt(uint64_t offset, std::span<const std::byte> data) {
    try {
        file_.WriteAt(offset, data);
        return true;
    } catch (...) {
        return false;
    }
}

bool MemoryByteStore::ReadAt(uint64_t offset, std::span<std::byte> buffer) {
    // Tested in this order so that bytes_.size() - offset cannot wrap; offset 10 on an 8-byte
    // store fails at the first test.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset) return false;
    if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return true;
}

bool MemoryByteStore::WriteAt(uint64_t offset, std::span<const std::byte> data) {
    // Offsets above 2^40 are refused; a write that starts past the end zero-fills the gap through
    // resize.
    if (offset > (uint64_t(1) << 40)) return false;
    if (offset + data.size() > bytes_.size()) bytes_.resize(offset + data.size());
    if (!data.empty()) std::memcpy(bytes_.data() + offset, data.data(), data.size());
    return true;
}

}  // namespace tarvos::ciphercore
