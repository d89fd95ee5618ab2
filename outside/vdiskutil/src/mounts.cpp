/*
 * Checks, mounts and unmounts the ext4 file systems of volumes, and lists the mounts at or below a
 * folder. The check runs e2fsck as a child with its standard streams on /dev/null and refuses the
 * volume on a failing status. Mounting sets fixed options rather than the volume's own, and
 * unmounting falls back to a lazy detach when the file system is busy. MountsUnder reads this
 * process's mount table and orders the result so nested mounts come before the folders holding
 * them.
 */
#include "mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "disk_error.h"
#include "octal_escapes.h"
#include "platform/win_error.h"
#include "unique_fd.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

// Compares whole path components: with folder "/m/a/", both "/m/a" and "/m/a/b" count, but "/m/ab"
// does not, since the character after the prefix must be a slash.
bool IsAtOrBelow(const fs::path& path, const fs::path& folder) {
    const std::string p = path.lexically_normal().string();
    std::string f = folder.lexically_normal().string();
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

}  // namespace

void CheckExt4(const std::string& device) {
    // All three of e2fsck's standard streams go here, so it neither waits on input nor writes to
    // this process's output.
    const UniqueFd quiet(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!quiet.valid()) throw DiskError(kErrorGeneralFailure, "cannot open /dev/null");
    // Forced: the owner can mark a damaged file system clean. Preening repairs what is safe to
    // repair and gives up on the rest.
    const pid_t check = StartChild(
        SystemProgram("e2fsck"), {"e2fsck", "-f", "-p", device},
        {{quiet.get(), STDIN_FILENO}, {quiet.get(), STDOUT_FILENO}, {quiet.get(), STDERR_FILENO}});
    const int result = WaitChild(check);
    // 1: errors were repaired; 2: the same, for a mounted root file system.
    if (result != 0 && result != 1 && result != 2) {
        throw DiskError(kErrorDiskCorrupt, "the volume's file system is damaged (e2fsck " +
                                               std::to_string(result) + ")");
    }
}

// MS_NOSUID, MS_NODEV and MS_NOEXEC stop set-id bits, device files and programs on the volume from
// taking effect.
void MountExt4(const std::string& device, const fs::path& folder) {
    // errors=remount-ro whatever the volume's superblock asks for (it could ask for a panic).
    if (::mount(device.c_str(), folder.c_str(), "ext4", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "errors=remount-ro") != 0) {
        // errno is saved first, because building the message may change it.
        const int err = errno;
        throw DiskError(
            err == EPERM || err == EACCES ? platform::kErrorAccessDenied : kErrorGeneralFailure,
            "cannot mount the volume: " + std::string(std::strerror(err)));
    }
}

void UnmountFolder(const fs::path& folder) {
    // UMOUNT_NOFOLLOW refuses a folder whose last component is a link.
    if (::umount2(folder.c_str(), UMOUNT_NOFOLLOW) == 0) return;
    // A folder that is not a mount point, or does not exist, counts as already unmounted.
    if (errno == EINVAL || errno == ENOENT) return;
    // A busy file system is detached lazily: it stays reachable to current users until they let
    // go.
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
        // Lines with fewer than five fields are skipped; the fifth field is the mount point.
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
        // The table writes spaces and other special characters as octal escapes, which are undone
        // before comparing.
        const fs::path point = OctalUnescape(mountPoint);
        if (IsAtOrBelow(point, folder)) found.push_back(point);
    }
    // Longest path first: "/m/a/b" sorts before "/m/a", so a caller unmounting in this order takes
    // children down before their parents.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return a.string().size() > b.string().size();
    });
    return found;
}

}  // namespace tarvos::vdisk
