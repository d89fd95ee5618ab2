#include "volume_file.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvos::vdisk {
namespace {

struct ThreadState {
    const VolumeFile* owner = nullptr;
    std::unique_ptr<XtsSectors> cipher;
    std::vector<uint8_t> buffer;
};

thread_local ThreadState tThread;

int ReadFully(int fd, uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, off_t(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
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

std::vector<uint8_t>& ThreadBuffer(size_t size) {
    if (tThread.buffer.size() < size) tThread.buffer.resize(size);
    return tThread.buffer;
}

}  // namespace

VolumeFile::VolumeFile(int imageFd, std::span<const uint8_t, kXtsKeySize> key, int directFd)
    : imageFd_(imageFd), directFd_(directFd) {
    struct stat info {};
    if (::fstat(imageFd, &info) != 0) throw std::runtime_error("cannot read the image's size");
    const auto imageSize = uint64_t(info.st_size);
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
    if (tThread.owner != this || !tThread.cipher) {
        tThread.cipher = std::make_unique<XtsSectors>(std::span<const uint8_t, kXtsKeySize>(key_));
        tThread.owner = this;
    }
    return *tThread.cipher;
}

int VolumeFile::ReadSectors(uint64_t first, std::span<uint8_t> buffer) {
    const int status =
        ReadFully(imageFd_, buffer.data(), buffer.size(), kImageHeaderBytes + first * kSectorSize);
    if (status != 0) return status;
    ThreadCipher().Decrypt(first, buffer);
    return 0;
}

int VolumeFile::ReadSectorsDirect(uint64_t first, std::span<uint8_t> buffer) {
    const int status =
        ReadFully(directFd_, buffer.data(), buffer.size(), kImageHeaderBytes + first * kSectorSize);
    // A file system that takes no direct reads of this size or alignment: through the cache.
    if (status == -EINVAL) return ReadSectors(first, buffer);
    if (status != 0) return status;
    ThreadCipher().Decrypt(first, buffer);
    return 0;
}

int VolumeFile::WriteSectors(uint64_t first, std::span<uint8_t> buffer) {
    ThreadCipher().Encrypt(first, buffer);
    return WriteFully(imageFd_, buffer.data(), buffer.size(),
                      kImageHeaderBytes + first * kSectorSize);
}

long VolumeFile::Read(std::span<uint8_t> out, uint64_t offset) {
    if (offset >= size_ || out.empty()) return 0;
    const size_t length = size_t(std::min<uint64_t>(out.size(), size_ - offset));
    const uint64_t first = offset / kSectorSize;
    const uint64_t end = (offset + length + kSectorSize - 1) / kSectorSize;
    const size_t span = size_t(end - first) * kSectorSize;
    try {
        if (offset % kSectorSize == 0 && length == span) {
            // Whole sectors: decrypted where the caller wants them.
            const bool aligned = reinterpret_cast<uintptr_t>(out.data()) % kSectorSize == 0;
            const int status = directFd_ >= 0 && aligned ? ReadSectorsDirect(first, out.first(span))
                                                         : ReadSectors(first, out.first(span));
            return status != 0 ? status : long(length);
        }
        auto& buffer = ThreadBuffer(span);
        const int status = ReadSectors(first, std::span(buffer.data(), span));
        if (status != 0) return status;
        std::memcpy(out.data(), buffer.data() + (offset - first * kSectorSize), length);
        return long(length);
    } catch (const std::exception&) {
        return -EIO;
    }
}

long VolumeFile::Write(std::span<const uint8_t> in, uint64_t offset) {
    if (in.empty()) return 0;
    if (offset >= size_ || in.size() > size_ - offset) return -ENOSPC;
    const uint64_t first = offset / kSectorSize;
    const uint64_t end = (offset + in.size() + kSectorSize - 1) / kSectorSize;
    const size_t span = size_t(end - first) * kSectorSize;
    const bool whole = offset % kSectorSize == 0 && in.size() % kSectorSize == 0;
    auto& buffer = ThreadBuffer(span);
    try {
        if (whole) {
            std::memcpy(buffer.data(), in.data(), in.size());
            const int status = WriteSectors(first, std::span(buffer.data(), span));
            return status != 0 ? status : long(in.size());
        }
        const std::lock_guard lock(partialWrites_);
        int status = ReadSectors(first, std::span(buffer.data(), span));
        if (status != 0) return status;
        std::memcpy(buffer.data() + (offset - first * kSectorSize), in.data(), in.size());
        status = WriteSectors(first, std::span(buffer.data(), span));
        return status != 0 ? status : long(in.size());
    } catch (const std::exception&) {
        return -EIO;
    }
}

int VolumeFile::Sync() {
    return ::fdatasync(imageFd_) == 0 ? 0 : -errno;
}

}  // namespace tarvos::vdisk
