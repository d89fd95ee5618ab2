/*
 * Every test on this fixture first checks that the machine can run the disks and is skipped if it
 * cannot. After each test, disks 0 and 1 are taken down through the library, and then ForceClean
 * clears what is left under the machine root. ForceClean works in a fixed order. It kills the
 * volume servers named in the saved disk states, lazily unmounts everything below the root, and
 * detaches any loop device whose backing file lies inside the root. The remaining helpers wrap the
 * library's create, mount, open and show calls in assertions, and read back the drive folder and
 * the server pid.
 */
#include "coffer_fixture.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "disk_state.h"
#include "loop_device.h"
#include "mounts.h"
#include "platform/win_path.h"
#include "unique_fd.h"
#include "vdiskutil/vdiskutil.h"

namespace tarvos::vdisk::test {

namespace fs = std::filesystem;

// The checks run in order and the first one that fails gives the reason. An empty string means all
// of them passed.
std::string MissingDiskSupport() {
    if (::geteuid() != 0) return "the disks need the system account (root)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!control.valid()) return "no /dev/loop-control";
    // Asking loop-control for a free index only proves that one can be had; the index is not kept.
    if (::ioctl(control.get(), LOOP_CTL_GET_FREE) < 0) return "no free loop device";
    return {};
}

void CofferTest::SetUp() {
    // A skip in SetUp stops the test body, but gtest still runs TearDown, so the cleanup must cope
    // with nothing having been set up.
    if (const std::string missing = MissingDiskSupport(); !missing.empty()) {
        GTEST_SKIP() << "virtual disks unavailable: " << missing;
    }
}

void CofferTest::TearDown() {
    // The results are ignored. A disk without media answers VIZUV_NO_MEDIA to both calls.
    for (int disk = 0; disk < 2; ++disk) {
        VIZUV_MediaRemove(disk);
        VIZUV_DiskUnMount(disk);
    }
    ForceClean(machine_.root());
}

void ForceClean(const fs::path& root) {
    for (int disk = 0; disk < 2; ++disk) {
        // The pid > 0 test matters because kill(0) would signal the caller's own process group and
        // kill(-1) nearly every process.
        if (auto state = LoadDiskState(disk); state && state->daemonPid > 0) {
            ::kill(state->daemonPid, SIGKILL);
        }
    }
    // fs::canonical throws if the root does not exist. The resolved path is what the mount and
    // backing-file prefixes are compared against.
    const fs::path canonicalRoot = fs::canonical(root);
    for (const auto& mount : MountsUnder(canonicalRoot)) {
        ::umount2(mount.c_str(), MNT_DETACH);
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0) continue;
        const fs::path backing = LoopBackingFile("/dev/" + name);
        // The trailing "/" keeps a sibling folder from matching. For example, "/tmp/r2/x.img" must
        // not count as lying under the root "/tmp/r".
        if (backing.string().rfind(canonicalRoot.string() + "/", 0) == 0) {
            UniqueFd loop(::open(("/dev/" + name).c_str(), O_RDWR | O_CLOEXEC));
            if (loop.valid()) ::ioctl(loop.get(), LOOP_CLR_FD, 0);
        }
    }
}

void CofferTest::CreateImage(const std::string& name, uint32_t sizeMB) {
    // A failed ASSERT here returns only from this helper. The calling test carries on unless it
    // checks HasFatalFailure.
    ASSERT_EQ(VIZUV_CreateDiskFile(ImagePath(name).c_str(), sizeMB, kKey.data(), 16), 0);
}

void CofferTest::OpenShown(int disk, const std::string& name) {
    // The steps run in this order because open without media answers VIZUV_NO_MEDIA.
    ASSERT_EQ(VIZUV_DiskMount(disk, ImagePath(name).c_str(), kKey.data(), 16, "Coffer"), 0);
    ASSERT_EQ(VIZUV_DiskOpen(disk, 0), 0u);
    ASSERT_EQ(VIZUV_DiskShow(disk, "Coffer", 0), 0u);
}

fs::path CofferTest::DriveFolder(int disk) const {
    const char16_t letter = VIZUV_QueryDriveLetter(disk);
    const auto drive = platform::FindDrive(letter);
    // Without a shown disk, a folder that does not exist: nothing a test writes there may land in
    // the working folder.
    return drive ? drive->target : machine_.root() / "no disk shown";
}

int CofferTest::DaemonPid(int disk) const {
    // This yields 0 when the disk has no saved state.
    const auto state = LoadDiskState(disk);
    return state ? state->daemonPid : 0;
}

}  // namespace tarvos::vdisk::test
