#include "virtual_disks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>

#include "disk_error.h"
#include "disk_state.h"
#include "drive_names.h"
#include "image_file.h"
#include "loop_device.h"
#include "mounts.h"
#include "open_files.h"
#include "platform/win_error.h"
#include "unique_fd.h"
#include "volume_daemon.h"

namespace tarvos::vdisk {
namespace {

namespace fs = std::filesystem;

void CheckDisk(int disk) {
    if (disk < 0 || disk >= kDiskCount) {
        throw DiskError(platform::kErrorInvalidParameter, "no such disk");
    }
}

DaemonIdentity DaemonOf(const DiskState& state) {
    return {state.daemonPid, state.daemonStartTime};
}

fs::path VolumeOf(const DiskState& state) {
    return state.fuseMount / "volume";
}

// The disk's folder lets every account pass to the file system's mount (whose root admits only
// the Coffer's owner) but list nothing; the server's mount and the file system's folder below it
// are the system account's.
constexpr mode_t kWorkFolderMode = 0711;
constexpr mode_t kMountFolderMode = 0700;

fs::path MakeFolder(const fs::path& folder, mode_t mode) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw DiskError(platform::kErrorAccessDenied, "cannot make " + folder.string());
    ::chmod(folder.c_str(), mode);
    return fs::canonical(folder);
}

fs::path MakeMountFolder(int disk, const char* name) {
    MakeFolder(DiskWorkFolder(disk), kWorkFolderMode);
    return MakeFolder(DiskWorkFolder(disk) / name, kMountFolderMode);
}

// The file system's root belongs to the image's owner and admits no other account, whatever the
// image (which its owner can write at will) says: every file of the Coffer lies below it.
void KeepRootToOwner(const fs::path& folder, uid_t owner) {
    const UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid() || ::fchown(root.get(), owner, gid_t(-1)) != 0 ||
        ::fchmod(root.get(), 0700) != 0) {
        throw DiskError(kErrorGeneralFailure, "cannot keep the volume's root to its owner");
    }
}

// The disk's state when its server still runs.
std::optional<DiskState> LiveState(int disk) {
    auto state = LoadDiskState(disk);
    if (state && !DaemonAlive(DaemonOf(*state))) return std::nullopt;
    return state;
}

// Takes a step back when a later one fails.
class Undo {
public:
    explicit Undo(std::function<void()> step) : step_(std::move(step)) {}
    ~Undo() {
        if (!step_) return;
        try {
            step_();
        } catch (...) {
            // The failure being reported is the one that made the undo run.
        }
    }
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
    void Dismiss() { step_ = nullptr; }

private:
    std::function<void()> step_;
};

// The file system is mounted on the disk's folder and reached by the disk's device name, the way
// a volume without a drive letter is; the letter comes with showing.
void OpenSteps(int disk, DiskState& state) {
    std::optional<Undo> detach;
    if (!state.open()) {
        state.loopDevice = AttachLoopDevice(VolumeOf(state));
        detach.emplace([&] { DetachLoopDevice(state.loopDevice, VolumeOf(state)); });
    }
    if (state.mountPoint.empty()) {
        const fs::path folder = MakeMountFolder(disk, "drive");
        // No other account passes the disk's folder until the root is the owner's alone.
        const fs::path work = DiskWorkFolder(disk);
        ::chmod(work.c_str(), kMountFolderMode);
        // The volume's every byte is its owner's: nothing the checker cannot vouch for reaches
        // the kernel's ext4.
        CheckExt4(state.loopDevice);
        MountExt4(state.loopDevice, folder);
        Undo unmount([&] { UnmountFolder(folder); });
        KeepRootToOwner(folder, state.owner);
        ::chmod(work.c_str(), kWorkFolderMode);
        SetDeviceName(DeviceNameOf(disk), folder);
        Undo unname([&] { RemoveDeviceName(DeviceNameOf(disk)); });
        state.mountPoint = folder;
        SaveDiskState(disk, state);
        unname.Dismiss();
        unmount.Dismiss();
    }
    if (detach) detach->Dismiss();
}

void HideSteps(int disk, DiskState& state) {
    if (!state.shown()) return;
    ReleaseDriveLetter(state.letter, state.mountPoint);
    state.letter = 0;
    SaveDiskState(disk, state);
}

void CloseSteps(int disk, DiskState& state) {
    HideSteps(disk, state);
    if (!state.mountPoint.empty()) {
        RemoveDeviceName(DeviceNameOf(disk));
        UnmountFolder(state.mountPoint);
        state.mountPoint.clear();
        SaveDiskState(disk, state);
    }
    if (!state.open()) return;
    DetachLoopDevice(state.loopDevice, VolumeOf(state));
    state.loopDevice.clear();
    SaveDiskState(disk, state);
}

void RemoveSteps(int disk, DiskState& state) {
    CloseSteps(disk, state);
    StopVolumeDaemon(state.fuseMount, DaemonOf(state));
    ClearDiskState(disk);
}

// Loop devices still attached to a volume file under the folder (left by a server that died).
void DetachStaleLoopDevices(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("loop", 0) != 0) continue;
        const fs::path backing = LoopBackingFile("/dev/" + name);
        const std::string text = backing.string();
        const std::string prefix = folder.string() + "/";
        if (text.compare(0, prefix.size(), prefix) == 0) {
            DetachLoopDevice("/dev/" + name, backing);
        }
    }
}

// Takes down what a dead server left: the disk then holds no media. True when there was such a
// disk.
bool RepairIfDead(int disk) {
    auto state = LoadDiskState(disk);
    if (!state || DaemonAlive(DaemonOf(*state))) return false;
    RemoveDeviceName(DeviceNameOf(disk));
    ReleaseDriveLetter(state->letter, state->mountPoint);
    const fs::path work = DiskWorkFolder(disk);
    for (const auto& mount : MountsUnder(work)) {
        if (mount != state->fuseMount) UnmountFolder(mount);
    }
    DetachLoopDevice(state->loopDevice, VolumeOf(*state));
    if (fs::exists(work)) DetachStaleLoopDevices(fs::canonical(work));
    for (const auto& mount : MountsUnder(work))
        UnmountFolder(mount);
    ClearDiskState(disk);
    return true;
}

// Whatever is mounted or attached under the disk's folders although the disk has no state.
void ClearLeftovers(int disk) {
    const fs::path work = DiskWorkFolder(disk);
    if (!fs::exists(work)) return;
    for (const auto& mount : MountsUnder(work))
        UnmountFolder(mount);
    DetachStaleLoopDevices(fs::canonical(work));
}

std::string SafeLabel(const std::string& label) {
    std::string out;
    for (char c : label) {
        if (c != '\n' && c != '\r' && c != '\0') out.push_back(c);
    }
    return out.substr(0, 32);
}

// Only the owner of the served image (or the system account) takes a disk down.
void CheckOwner(int disk, std::optional<uid_t> account) {
    if (!account || *account == 0) return;
    const auto state = LoadDiskState(disk);
    if (state && state->owner != *account) {
        throw DiskError(platform::kErrorAccessDenied, "the disk serves another account's image");
    }
}

}  // namespace

uint32_t MountDisk(int disk, const fs::path& image, AuthKey authKey, const std::string& label,
                   uint32_t alreadyResult, std::optional<uid_t> account) {
    CheckDisk(disk);
    const DiskLock lock;
    RepairIfDead(disk);
    const OpenedImage opened = OpenImageForServing(image, account);
    // The key is checked first: a wrong key learns nothing, not even that the image is served.
    const DataKey dataKey = OpenImage(opened.SelfPath(), authKey);
    if (auto state = LoadDiskState(disk)) {
        if (state->image == opened.path) return alreadyResult;
        throw DiskError(kErrorBusy, "the disk holds another image");
    }
    const int other = 1 - disk;
    RepairIfDead(other);
    if (auto state = LoadDiskState(other); state && state->image == opened.path) {
        throw DiskError(platform::kErrorSharingViolation, "the other disk holds that image");
    }
    ClearLeftovers(disk);

    DiskState state;
    state.image = opened.path;
    state.owner = opened.owner;
    state.label = SafeLabel(label);
    state.fuseMount = MakeMountFolder(disk, "fuse");
    const DaemonIdentity daemon = StartVolumeDaemon(opened, state.fuseMount, dataKey);
    Undo stop([&] { StopVolumeDaemon(state.fuseMount, daemon); });
    state.daemonPid = daemon.pid;
    state.daemonStartTime = daemon.startTime;
    SaveDiskState(disk, state);
    stop.Dismiss();
    return kDiskOk;
}

uint32_t OpenDisk(int disk) {
    CheckDisk(disk);
    const DiskLock lock;
    RepairIfDead(disk);
    auto state = LoadDiskState(disk);
    if (!state) return kDiskNoMedia;
    if (state->open() && !state->mountPoint.empty()) return kDiskOk;
    OpenSteps(disk, *state);
    return kDiskOk;
}

uint32_t ShowDisk(int disk, const std::string& label) {
    CheckDisk(disk);
    const DiskLock lock;
    RepairIfDead(disk);
    auto state = LoadDiskState(disk);
    if (!state) return kDiskNoMedia;
    if (state->shown()) return kDiskAlreadyMounted;
    const bool wasOpen = state->open() && !state->mountPoint.empty();
    OpenSteps(disk, *state);
    Undo close([&] {
        if (!wasOpen) CloseSteps(disk, *state);
    });
    state->letter = AssignDriveLetter(state->mountPoint);
    if (!label.empty()) state->label = SafeLabel(label);
    SaveDiskState(disk, *state);
    close.Dismiss();
    return kDiskOk;
}

uint32_t HideDisk(int disk) {
    CheckDisk(disk);
    const DiskLock lock;
    RepairIfDead(disk);
    auto state = LoadDiskState(disk);
    if (!state) return kDiskNoMedia;
    if (!state->shown()) return kDiskInUse;
    HideSteps(disk, *state);
    return kDiskOk;
}

uint32_t CloseDisk(int disk) {
    CheckDisk(disk);
    const DiskLock lock;
    RepairIfDead(disk);
    auto state = LoadDiskState(disk);
    if (!state) return kDiskNoMedia;
    CloseSteps(disk, *state);
    return kDiskOk;
}

uint32_t UnmountDisk(int disk, std::optional<uid_t> account) {
    CheckDisk(disk);
    const DiskLock lock;
    CheckOwner(disk, account);
    RepairIfDead(disk);
    auto state = LoadDiskState(disk);
    if (!state) return kDiskNoMedia;
    if (state->open() || state->shown()) return kDiskInUse;
    RemoveSteps(disk, *state);
    return kDiskOk;
}

uint32_t RemoveMedia(int disk, std::optional<uid_t> account) {
    CheckDisk(disk);
    const DiskLock lock;
    CheckOwner(disk, account);
    if (RepairIfDead(disk)) return kDiskOk;
    auto state = LoadDiskState(disk);
    if (!state) return kDiskNoMedia;
    RemoveSteps(disk, *state);
    return kDiskOk;
}

uint32_t CheckLockable(int disk, uint32_t& lockable) {
    CheckDisk(disk);
    lockable = 1;
    const auto state = LiveState(disk);
    if (!state) return kDiskNoMedia;
    if (!state->shown()) return kDiskInUse;
    lockable = AnyProcessUses(state->mountPoint) ? 0 : 1;
    return kDiskOk;
}

bool IsDiskOpen(int disk) {
    CheckDisk(disk);
    const auto state = LiveState(disk);
    return state && state->open();
}

char16_t DriveLetterOf(int disk) {
    CheckDisk(disk);
    const auto state = LiveState(disk);
    return state && state->shown() ? state->letter : char16_t(0);
}

}  // namespace tarvos::vdisk
