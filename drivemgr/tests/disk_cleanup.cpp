/*
 * Linux helpers for tests that run the real virtual-disk library: a check that the machine can
 * host its disks, and a forced teardown of whatever a test left under its machine root.
 * ForceCleanDisks finds mounts in /proc/self/mountinfo, loop devices in /sys/block and
 * volume-server pids in the disk state files under the root. It removes them in a fixed order and
 * ignores every error, so it can run after any failure.
 */
#include "disk_cleanup.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tarvos::drivemgr_tests {
namespace {

namespace fs = std::filesystem;

// Owns one descriptor and closes it on scope exit; copying is deleted, so it is never closed
// twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Matches the folder itself or anything below it; the appended '/' keeps /r/ab from matching /r/a.
bool Under(const fs::path& path, const fs::path& folder) {
    const std::string text = path.string();
    const std::string prefix = folder.string() + "/";
    return text == folder.string() || text.compare(0, prefix.size(), prefix) == 0;
}

// Mount points and file system types under the folder, deepest first.
std::vector<std::pair<fs::path, std::string>> MountsUnder(const fs::path& folder) {
    std::vector<std::pair<fs::path, std::string>> mounts;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        // Fields are the mount id, parent id, major:minor, root and mount point, then optional
        // fields up to a lone '-', after which comes the file system type.
        fields >> id >> parent >> device >> root >> point;
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        // Octal escapes of spaces and the like never occur in the test roots.
        if (Under(point, folder)) mounts.emplace_back(point, type);
    }
    // Longer paths come first, so a nested mount is detached before the mount it sits on.
    std::sort(mounts.begin(), mounts.end(), [](const auto& a, const auto& b) {
        return a.first.string().size() > b.first.string().size();
    });
    return mounts;
}

}  // namespace

std::string MissingDiskSupport() {
    // Each missing requirement is returned as text, and the empty string means all are present;
    // LOOP_CTL_GET_FREE fails when no loop device can be had.
    if (::geteuid() != 0) return "the disks need the system account (root)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    Fd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (control.get() < 0) return "no /dev/loop-control";
    if (::ioctl(control.get(), LOOP_CTL_GET_FREE) < 0) return "no free loop device";
    return {};
}

int VolumeServerPid(const fs::path& root, int disk) {
    std::ifstream state(root / "vdisk" / (std::to_string(disk) + ".state"));
    std::string line;
    while (std::getline(state, line)) {
        // 11 is the length of "daemon_pid="; atoi gives 0 for bad text, which callers treat as no
        // server.
        if (line.rfind("daemon_pid=", 0) == 0) return std::atoi(line.c_str() + 11);
    }
    return 0;
}

bool WaitUntilGone(int pid) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        // A missing stat file means the process is gone. The state letter sits two characters
        // after the last ')', because the command name in parentheses may itself hold spaces or
        // ')'. Polls 100 times at 50 ms, about 5 seconds.
        if (!std::getline(stat, text)) return true;
        const auto paren = text.rfind(')');
        if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void ForceCleanDisks(const fs::path& root) {
    std::error_code ec;
    // Canonical, so it compares with the absolute paths in mountinfo and backing_file; a root that
    // cannot be resolved means nothing to clean.
    const fs::path canonicalRoot = fs::canonical(root, ec);
    if (ec) return;
    for (const auto& [point, type] : MountsUnder(canonicalRoot)) {
        // Non-FUSE mounts are lazily detached first; FUSE mounts are left until their servers have
        // been killed.
        if (type.rfind("fuse", 0) != 0) ::umount2(point.c_str(), MNT_DETACH);
    }
    for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0) continue;
        std::ifstream backingFile(entry.path() / "loop" / "backing_file");
        std::string backing;
        // Only loop devices whose backing image lies under the root are detached.
        if (!std::getline(backingFile, backing) || !Under(backing, canonicalRoot)) continue;
        Fd loop(::open(("/dev/" + name).c_str(), O_RDWR | O_CLOEXEC));
        if (loop.get() >= 0) ::ioctl(loop.get(), LOOP_CLR_FD, 0);
    }
    // Disks 0 and 1 may each have a server; SIGKILL, then wait so that its mounts are released.
    for (int disk = 0; disk < 2; ++disk) {
        if (const int pid = VolumeServerPid(canonicalRoot, disk); pid > 0) {
            ::kill(pid, SIGKILL);
            WaitUntilGone(pid);
        }
    }
    // A second pass takes down the FUSE mounts and anything else left over.
    for (const auto& [point, type] : MountsUnder(canonicalRoot))
        ::umount2(point.c_str(), MNT_DETACH);
}

}  // namespace tarvos::drivemgr_tests
