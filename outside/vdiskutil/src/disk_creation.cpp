#include "disk_creation.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "disk_error.h"
#include "image_file.h"
#include "platform/win_error.h"
#include "xts_sectors.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

// Below this the volume cannot hold an ext4 file system with a journal.
constexpr uint32_t kSmallestImageMB = 8;
// Four TiB: beyond it the size in bytes no longer fits the caller's arithmetic.
constexpr uint32_t kLargestImageMB = 4u << 20;
// Up to this volume size the inode tables are written now (at most 64 MiB of them, in memory);
// a larger volume's are zeroed by the kernel after its first mount, through the encryption.
constexpr uint64_t kLargestEagerVolume = uint64_t(4) << 30;
// The journal of a larger volume is held to this many MiB (it lives in memory until written).
constexpr const char* kLargeVolumeJournalMiB = "128";
constexpr size_t kChunk = size_t(1) << 20;
constexpr int kVolumeDescriptor = 3;

// The plain volume, in memory only; holes read as zeros and are never written to the image.
UniqueFd MemoryVolume(uint64_t size) {
    UniqueFd volume(::memfd_create("tarvos-coffer-volume", MFD_CLOEXEC));
    if (!volume.valid() || ::ftruncate(volume.get(), off_t(size)) != 0) {
        throw DiskError(platform::kErrorNotEnoughMemory, "cannot make the new volume in memory");
    }
    return volume;
}

void MakeFileSystem(int volume, uint64_t volumeSize) {
    const std::string owner = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
    const bool eager = volumeSize <= kLargestEagerVolume;
    std::string extended = "nodiscard,lazy_journal_init=0,root_owner=" + owner;
    extended += eager ? ",lazy_itable_init=0" : ",lazy_itable_init=1";
    std::vector<std::string> arguments = {"mkfs.ext4", "-q",     "-F", "-b",    "4096",
                                          "-E",        extended, "-L", "Coffer"};
    if (!eager) {
        arguments.push_back("-J");
        arguments.push_back(std::string("size=") + kLargeVolumeJournalMiB);
    }
    // mkfs gets the volume as its descriptor 3.
    arguments.push_back("/dev/fd/" + std::to_string(kVolumeDescriptor));
    const pid_t mkfs =
        StartChild(SystemProgram("mkfs.ext4"), std::move(arguments), {{volume, kVolumeDescriptor}});
    if (WaitChild(mkfs) != 0) {
        throw DiskError(kErrorGeneralFailure, "mkfs.ext4 failed on the new volume");
    }
}

void ReadFully(int fd, uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw DiskError(platform::kErrorReadFault, "cannot read the new volume");
        data += got;
        size -= size_t(got);
        offset += uint64_t(got);
    }
}

void WriteFully(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, data, size, off_t(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            throw DiskError(errno == ENOSPC ? platform::kErrorDiskFull : platform::kErrorWriteFault,
                            "cannot write the new volume to the image");
        }
        data += put;
        size -= size_t(put);
        offset += uint64_t(put);
    }
}

// Encrypts the parts of the volume that mkfs wrote into the image's data area.
void WriteVolume(int volume, uint64_t volumeSize, int image, const DataKey& key) {
    XtsSectors cipher(key.span());
    std::vector<uint8_t> buffer(kChunk);
    off_t data = ::lseek(volume, 0, SEEK_DATA);
    while (data >= 0 && uint64_t(data) < volumeSize) {
        off_t hole = ::lseek(volume, data, SEEK_HOLE);
        if (hole < 0) hole = off_t(volumeSize);
        uint64_t at = uint64_t(data) / kSectorSize * kSectorSize;
        const uint64_t end =
            std::min(volumeSize, (uint64_t(hole) + kSectorSize - 1) / kSectorSize * kSectorSize);
        while (at < end) {
            const size_t size = size_t(std::min<uint64_t>(kChunk, end - at));
            ReadFully(volume, buffer.data(), size, at);
            cipher.Encrypt(at / kSectorSize, std::span(buffer.data(), size));
            WriteFully(image, buffer.data(), size, kCofferHeaderSize + at);
            at += size;
        }
        data = ::lseek(volume, off_t(end), SEEK_DATA);
    }
    if (data < 0 && errno != ENXIO) {
        throw DiskError(platform::kErrorReadFault, "cannot walk the new volume");
    }
    if (::fsync(image) != 0) throw DiskError(platform::kErrorWriteFault, "cannot flush the image");
}

}  // namespace

void CreateCoffer(const fs::path& image, uint32_t imageSizeMB, AuthKey authKey) {
    if (imageSizeMB < kSmallestImageMB || imageSizeMB > kLargestImageMB) {
        throw DiskError(platform::kErrorInvalidParameter, "unusable image size");
    }
    const uint64_t imageSize = uint64_t(imageSizeMB) << 20;
    const uint64_t volumeSize = imageSize - kCofferHeaderSize;
    const DataKey dataKey = CreateImageFile(image, imageSize, authKey);
    try {
        const OpenedImage opened = OpenImageForServing(image, std::nullopt);
        const UniqueFd volume = MemoryVolume(volumeSize);
        MakeFileSystem(volume.get(), volumeSize);
        WriteVolume(volume.get(), volumeSize, opened.file.get(), dataKey);
    } catch (...) {
        std::error_code ec;
        fs::remove(image, ec);
        throw;
    }
}

}  // namespace tarvos::vdisk
