#include "mounts.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "disk_error.h"
#include "octal_escapes.h"
#include "platform/win_error.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

bool IsAtOrBelow(const fs::path& path, const fs::path& folder) {
    const std::string p = path.lexically_normal().string();
    std::string f = folder.lexically_normal().string();
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

}  // namespace

void MountExt4(const std::string& device, const fs::path& folder) {
    if (::mount(device.c_str(), folder.c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) != 0) {
        const int err = errno;
        throw DiskError(
            err == EPERM || err == EACCES ? platform::kErrorAccessDenied : kErrorGeneralFailure,
            "cannot mount the volume: " + std::string(std::strerror(err)));
    }
}

void UnmountFolder(const fs::path& folder) {
    if (::umount2(folder.c_str(), UMOUNT_NOFOLLOW) == 0) return;
    if (errno == EINVAL || errno == ENOENT) return;
    if (errno == EBUSY && ::umount2(folder.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0) return;
    const int err = errno;
    throw DiskError(err == EPERM ? platform::kErrorAccessDenied : kErrorGeneralFailure,
                    "cannot unmount " + folder.string() + ": " + std::strerror(err));
}

std::vector<fs::path> MountsUnder(const fs::path& folder) {
    std::vector<fs::path> found;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
        const fs::path point = OctalUnescape(mountPoint);
        if (IsAtOrBelow(point, folder)) found.push_back(point);
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.string().size() > b.string().size();
    });
    return found;
}

}  // namespace tarvos::vdisk
