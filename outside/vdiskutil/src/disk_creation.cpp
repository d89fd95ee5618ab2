#include "disk_creation.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "disk_error.h"
#include "image_file.h"
#include "platform/process.h"
#include "platform/win_error.h"
#include "volume_daemon.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

// Below this the volume cannot hold an ext4 file system with a journal.
constexpr uint32_t kSmallestImageMB = 8;
// Four TiB: beyond it the size in bytes no longer fits the caller's arithmetic.
constexpr uint32_t kLargestImageMB = 4u << 20;

fs::path MkfsProgram() {
    for (const char* candidate : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return "mkfs.ext4";
}

// A private empty folder for the server's mount, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "tarvos-vdisk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw DiskError(kErrorGeneralFailure, "cannot make a scratch folder");
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class ServedVolume {
public:
    ServedVolume(const fs::path& image, const fs::path& folder, const DataKey& key)
        : folder_(folder), daemon_(StartVolumeDaemon(image, folder, key)) {}
    ~ServedVolume() {
        try {
            StopVolumeDaemon(folder_, daemon_);
        } catch (...) {
            // Nothing more can be done here; the caller reports its own failure.
        }
    }
    ServedVolume(const ServedVolume&) = delete;
    ServedVolume& operator=(const ServedVolume&) = delete;
    fs::path volume() const { return folder_ / "volume"; }

private:
    fs::path folder_;
    DaemonIdentity daemon_;
};

void MakeFileSystem(const fs::path& volume) {
    const std::string owner = std::to_string(::getuid()) + ":" + std::to_string(::getgid());
    const auto mkfs = platform::StartProcess(
        MkfsProgram(), {"-q", "-F", "-b", "4096", "-E",
                        "nodiscard,lazy_itable_init=0,lazy_journal_init=0,root_owner=" + owner,
                        "-L", "Coffer", volume.string()});
    if (platform::WaitForProcess(mkfs) != 0) {
        throw DiskError(kErrorGeneralFailure, "mkfs.ext4 failed on the new volume");
    }
}

}  // namespace

void CreateCoffer(const fs::path& image, uint32_t imageSizeMB, AuthKey authKey) {
    if (imageSizeMB < kSmallestImageMB || imageSizeMB > kLargestImageMB) {
        throw DiskError(platform::kErrorInvalidParameter, "unusable image size");
    }
    const uint64_t imageSize = uint64_t(imageSizeMB) << 20;
    const DataKey dataKey = CreateImageFile(image, imageSize, authKey);
    try {
        const ScratchFolder folder;
        const ServedVolume served(image, folder.path(), dataKey);
        MakeFileSystem(served.volume());
    } catch (...) {
        std::error_code ec;
        fs::remove(image, ec);
        throw;
    }
}

}  // namespace tarvos::vdisk
