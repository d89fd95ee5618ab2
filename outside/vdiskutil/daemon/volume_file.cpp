/*
 * Turns reads and writes at volume offsets into whole-sector transfers on the image, whose sectors
 * lie behind a header of kImageHeaderBytes. Each thread keeps a cipher built from key_ and a
 * reusable SectorBuffer. ReadSectors and WriteSectors try the direct descriptor first and fall
 * back to the cached one. Read decrypts whole sectors, then copies out the wanted bytes. Write
 * encrypts whole sectors straight from the request, and handles partial sectors by read, change
 * and write-back under the exclusive lock.
 */
#include "volume_file.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <stdexcept>

#include "sector_buffer.h"

namespace tarvos::vdisk {
namespace {

// Kept per worker thread so cipher contexts and buffer pages are built once and reused by later
// requests; owner records which VolumeFile the cipher's key came from.
struct ThreadState {
    const VolumeFile* owner = nullptr;
    std::unique_ptr<XtsSectors> cipher;
    SectorBuffer buffer;
};

thread_local ThreadState tThread;

bool SectorAligned(const uint8_t* memory) {
    return reinterpret_cast<uintptr_t>(memory) % kSectorSize == 0;
}

int ReadFully(int fd, uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, off_t(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        // A zero-byte read means the image ended before the sectors asked for, which is reported
        // as an I/O error rather than a short result.
        if (got == 0) return -EIO;
        data += got;
        size -= size_t(got);
        offset += uint64_t(got);
    }
    return 0;
}

int WriteFully(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, data, size, off_t(offset));
        if (put < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        data += put;
        size -= size_t(put);
        offset += uint64_t(put);
    }
    return 0;
}

// Sector n of the volume starts n whole sectors past the image header.
uint64_t ImageOffset(uint64_t sector) {
    return kImageHeaderBytes + sector * kSectorSize;
}

}  // namespace

VolumeFile::VolumeFile(int imageFd, std::span<const uint8_t, kXtsKeySize> key, int directFd)
    : imageFd_(imageFd), directFd_(directFd) {
    struct stat info {};
    if (::fstat(imageFd, &info) != 0) throw std::runtime_error("cannot read the image's size");
    const auto imageSize = uint64_t(info.st_size);
    // An image no larger than its header is refused, so size_ is always at least one sector.
    if (imageSize <= kImageHeaderBytes || (imageSize - kImageHeaderBytes) % kSectorSize != 0) {
        throw std::runtime_error("the image is not a whole number of sectors");
    }
    size_ = imageSize - kImageHeaderBytes;
    std::memcpy(key_, key.data(), sizeof key_);
}

VolumeFile::~VolumeFile() {
    OPENSSL_cleanse(key_, sizeof key_);
}

XtsSectors& VolumeFile::ThreadCipher() {
    // The cipher is rebuilt only when this thread last served another VolumeFile or has none yet.
    if (tThread.owner != this || !tThread.cipher) {
        tThread.cipher = std::make_unique<XtsSectors>(std::span<const uint8_t, kXtsKeySize>(key_));
        tThread.owner = this;
    }
    return *tThread.cipher;
}

// Reads and decrypts whole sectors into `buffer`.
int VolumeFile::ReadSectors(uint64_t first, std::span<uint8_t> buffer) {
    int status = -EINVAL;
    // status starts at -EINVAL so that the same fallback covers three cases: no direct descriptor,
    // an unaligned buffer, and a file system that rejects the direct transfer with EINVAL. Any
    // other error is returned.
    if (directFd_ >= 0 && SectorAligned(buffer.data())) {
        status = ReadFully(directFd_, buffer.data(), buffer.size(), ImageOffset(first));
    }
    if (status == -EINVAL) {
        status = ReadFully(imageFd_, buffer.data(), buffer.size(), ImageOffset(first));
    }
    if (status != 0) return status;
    ThreadCipher().Decrypt(first, buffer);
    return 0;
}

// Writes whole sectors, already encrypted, to their place in the image.
int VolumeFile::WriteSectors(uint64_t first, std::span<const uint8_t> buffer) {
    int status = -EINVAL;
    if (directFd_ >= 0 && SectorAligned(buffer.data())) {
        status = WriteFully(directFd_, buffer.data(), buffer.size(), ImageOffset(first));
    }
    if (status == -EINVAL) {
        status = WriteFully(imageFd_, buffer.data(), buffer.size(), ImageOffset(first));
    }
    return status;
}

long VolumeFile::Read(std::span<uint8_t> out, uint64_t offset) {
    if (offset >= size_ || out.empty()) return 0;
    const size_t length = size_t(std::min<uint64_t>(out.size(), size_ - offset));
    const uint64_t first = offset / kSectorSize;
    // With sectors of S bytes, offset 1.5S and length S give first 1, end 3 and span 2S: both
    // touched sectors are read and decrypted.
    const uint64_t end = (offset + length + kSectorSize - 1) / kSectorSize;
    const size_t span = size_t(end - first) * kSectorSize;
    try {
        // Taken only when the request starts on a sector boundary and its clipped length fills the
        // sectors exactly.
        if (offset % kSectorSize == 0 && length == span) {
            // Whole sectors: decrypted where the caller wants them.
            const int status = ReadSectors(first, out.first(span));
            return status != 0 ? status : long(length);
        }
        const auto buffer = tThread.buffer.Get(span);
        const int status = ReadSectors(first, buffer);
        if (status != 0) return status;
        std::memcpy(out.data(), buffer.data() + (offset - first * kSectorSize), length);
        return long(length);
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (const std::exception&) {
        return -EIO;
    }
}

long VolumeFile::Write(std::span<const uint8_t> in, uint64_t offset) {
    if (in.empty()) return 0;
    // Compared as a remainder so that offset plus size cannot overflow; a write reaching past the
    // end is refused whole, not shortened.
    if (offset >= size_ || in.size() > size_ - offset) return -ENOSPC;
    const uint64_t first = offset / kSectorSize;
    const uint64_t end = (offset + in.size() + kSectorSize - 1) / kSectorSize;
    const size_t span = size_t(end - first) * kSectorSize;
    const bool whole = offset % kSectorSize == 0 && in.size() % kSectorSize == 0;
    try {
        const auto buffer = tThread.buffer.Get(span);
        if (whole) {
            // Shared, so whole-sector writes run together but never while a partial write's
            // read-modify-write holds the lock exclusively.
            const std::shared_lock lock(sectorWrites_);
            // Encrypted straight from the request into the buffer the disk takes it from.
            ThreadCipher().Encrypt(first, in, buffer);
            const int status = WriteSectors(first, buffer);
            return status != 0 ? status : long(in.size());
        }
        const std::lock_guard lock(sectorWrites_);
        // The sectors are read and decrypted, patched with the request, then encrypted in place
        // and written back.
        int status = ReadSectors(first, buffer);
        if (status != 0) return status;
        std::memcpy(buffer.data() + (offset - first * kSectorSize), in.data(), in.size());
        ThreadCipher().Encrypt(first, buffer);
        status = WriteSectors(first, buffer);
        return status != 0 ? status : long(in.size());
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (const std::exception&) {
        return -EIO;
    }
}

int VolumeFile::Sync() {
    return ::fdatasync(imageFd_) == 0 ? 0 : -errno;
}

}  // namespace tarvos::vdisk
