#include "loop_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "disk_error.h"
#include "platform/win_error.h"
#include "unique_fd.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

constexpr int kAttachAttempts = 16;
constexpr unsigned long kReadAheadSectors = (4u << 20) / 512;

[[noreturn]] void Fail(const std::string& what) {
    const int err = errno;
    throw DiskError(
        err == EPERM || err == EACCES ? platform::kErrorAccessDenied : kErrorGeneralFailure,
        what + ": " + std::strerror(err));
}

}  // namespace

std::string AttachLoopDevice(const fs::path& file) {
    UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!control.valid()) Fail("cannot open the loop control");
    UniqueFd backing(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (!backing.valid()) Fail("cannot open the volume");
    for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
        const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (number < 0) Fail("no free loop device");
        const std::string device = "/dev/loop" + std::to_string(number);
        UniqueFd loop(::open(device.c_str(), O_RDWR | O_CLOEXEC));
        if (!loop.valid()) Fail("cannot open " + device);
        loop_config config{};
        config.fd = uint32_t(backing.get());
        config.block_size = 4096;
        // Straight to the server, around the page cache of "volume": the file system above keeps
        // its own cache, and the server gets requests as large as the file system's (up to
        // 1 MiB) instead of the page cache's 128 KiB read-ahead pieces.
        config.info.lo_flags |= LO_FLAGS_DIRECT_IO;
        std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), file.c_str(),
                     LO_NAME_SIZE - 1);
        if (::ioctl(loop.get(), LOOP_CONFIGURE, &config) == 0) {
            // Sequential reads ahead 4 MiB, four of the server's largest requests at once, so that
            // its threads decrypt one while the disk fills the next; the default is 128 KiB. A
            // refusal only costs speed.
            ::ioctl(loop.get(), BLKRASET, kReadAheadSectors);
            return device;
        }
        // Another process took that device between the two calls: ask again.
        if (errno != EBUSY) Fail("cannot attach " + device);
    }
    errno = EBUSY;
    Fail("no loop device stayed free");
}

fs::path LoopBackingFile(const std::string& device) {
    const fs::path name = fs::path(device).filename();
    std::ifstream in("/sys/block" / name / "loop/backing_file");
    std::string line;
    std::getline(in, line);
    return line;
}

void DetachLoopDevice(const std::string& device, const fs::path& file) {
    if (device.empty()) return;
    const fs::path backing = LoopBackingFile(device);
    if (backing.empty() || backing != file) return;
    UniqueFd loop(::open(device.c_str(), O_RDWR | O_CLOEXEC));
    if (!loop.valid()) Fail("cannot open " + device);
    if (::ioctl(loop.get(), LOOP_CLR_FD, 0) != 0 && errno != ENXIO) Fail("cannot detach " + device);
}

}  // namespace tarvos::vdisk
