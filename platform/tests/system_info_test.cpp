/*
 * Tests how the platform layer answers system queries from a temporary machine root. It covers the
 * Windows version from the winver and servicepack settings, the processor count from the calling
 * thread's affinity mask, and drive types and file systems from a drives table. It also covers
 * whether a block device lies under a USB bus in a sysfs-like tree.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;
using tarvos::platform::DriveType;
using tarvos::testing::TempMachineRoot;
using tarvos::testing::WriteFileBytes;

TEST(GetWindowsVersion, FollowsTheMachineSettings) {
    struct Case {
        std::optional<std::string> winver, servicePack;
        uint32_t major, minor, servicePackMajor;
    };
    // With no settings the version is 6.0 with service pack 2. Surrounding spaces are accepted,
    // while each setting that does not parse, including numbers too large to hold, falls back to
    // its own default.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 6, 0, 2},
        {"5.1", std::nullopt, 5, 1, 2},
        {"5.1", "3", 5, 1, 3},
        {"6.1", "1", 6, 1, 1},
        {"10.0", "0", 10, 0, 0},
        {"  5.1  ", std::nullopt, 5, 1, 2},
        // Anything but "major.minor" and a plain number counts as unset.
        {"6", "x", 6, 0, 2},
        {"5.", "-1", 6, 0, 2},
        {".1", "1.5", 6, 0, 2},
        {"5.1.2600", "", 6, 0, 2},
        {"v5.1", " ", 6, 0, 2},
        {"99999999999.1", "99999999999", 6, 0, 2},
    };
    for (const auto& c : cases) {
        // A new root per case, so that the settings of one case never carry into the next.
        TempMachineRoot root;
        if (c.winver) root.WriteMachineSetting("winver", *c.winver);
        if (c.servicePack) root.WriteMachineSetting("servicepack", *c.servicePack);
        const auto version = p::GetWindowsVersion();
        const std::string label = c.winver.value_or("-") + " / " + c.servicePack.value_or("-");
        EXPECT_EQ(version.major, c.major) << label;
        EXPECT_EQ(version.minor, c.minor) << label;
        EXPECT_EQ(version.servicePackMajor, c.servicePackMajor) << label;
    }
}

TEST(ProcessorsAvailable, FollowsTheAffinityMask) {
    EXPECT_GE(p::ProcessorsAvailable(), 1u);
    // At most the hardware thread count, taking 1 when hardware_concurrency reports 0.
    EXPECT_LE(p::ProcessorsAvailable(), std::max(std::thread::hardware_concurrency(), 1u));
    // The mask is the calling thread's: a thread pinned to one processor sees one.
    uint32_t pinned = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // Pins the new thread to the processor it is running on, so its mask holds exactly one
        // processor.
        CPU_SET(uint32_t(sched_getcpu()), &one);
        // A failing ASSERT here only leaves the lambda; pinned then stays 0, and the check after
        // the join fails as well.
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        pinned = p::ProcessorsAvailable();
    }).join();
    EXPECT_EQ(pinned, 1u);
}

TEST(Drives, TypesAndFileSystemsComeFromTheDriveTable) {
    TempMachineRoot root;
    // Each line gives the letter, a folder, the drive type and an optional file system.
    WriteFileBytes(root.root() / "drives",
                   "C: drive_c fixed NTFS\n"
                   "d: /media/stick removable FAT32\n"
                   "E: share remote\n"
                   "F: cd cdrom CDFS\n"
                   "R: ram ramdisk\n"
                   "X: odd tape\n"
                   "Y: plain\n");
    struct Case {
        char16_t letter;
        DriveType type;
        std::optional<std::string> fileSystem;
    };
    // Letters match in either case. A line without a type counts as fixed, an unrecognised type as
    // unknown, and a letter missing from the table as unknown, each without a file system.
    const Case cases[] = {
        {u'C', DriveType::kFixed, "NTFS"},         {u'c', DriveType::kFixed, "NTFS"},
        {u'D', DriveType::kRemovable, "FAT32"},    {u'E', DriveType::kRemote, std::nullopt},
        {u'F', DriveType::kCdRom, "CDFS"},         {u'R', DriveType::kRamDisk, std::nullopt},
        {u'X', DriveType::kUnknown, std::nullopt}, {u'Y', DriveType::kFixed, std::nullopt},
        {u'Q', DriveType::kUnknown, std::nullopt}, {u'Z', DriveType::kUnknown, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p::GetDriveType(c.letter), c.type) << char(c.letter);
        EXPECT_EQ(p::GetFileSystemName(c.letter), c.fileSystem) << char(c.letter);
    }
}

TEST(Drives, WithoutATableCIsFixedNtfs) {
    TempMachineRoot root;
    EXPECT_EQ(p::GetDriveType(u'C'), DriveType::kFixed);
    // Without a drives file, only C exists: fixed, with NTFS.
    EXPECT_EQ(p::GetFileSystemName(u'C'), "NTFS");
    EXPECT_EQ(p::GetDriveType(u'D'), DriveType::kUnknown);
}

TEST(IsUsbDrive, FalseWhenNothingIsKnown) {
    TempMachineRoot root;
    WriteFileBytes(root.root() / "drives", "C: drive_c fixed NTFS\nM: missing removable FAT32\n");
    EXPECT_FALSE(p::IsUsbDrive(u'Q'));  // no such drive
    // M is listed as removable, but with its folder missing nothing shows it to be on USB.
    EXPECT_FALSE(p::IsUsbDrive(u'M'));  // its folder does not exist
}

// A device tree laid out as the kernel lays it out: /dev/block/<major>:<minor> links to the
// device's folder under /devices. It is mounted below a folder whose name starts "usb", which must
// not count.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        sysfs_ = root_.root() / "usbstick" / "sys";
        Device("8:17",
               "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/"
               "sdb/sdb1");
        Device("8:1",
               "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
        Device("7:0", "devices/virtual/block/loop0");
        Device("259:1",
               "devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p1");
        // A link that leads out of the device tree says nothing.
        fs::create_directories(root_.root() / "usb" / "outside");
        fs::create_symlink(root_.root() / "usb" / "outside", sysfs_ / "dev" / "block" / "8:33");
    }

    void Device(const std::string& number, const std::string& folder) {
        fs::create_directories(sysfs_ / folder);
        fs::create_directories(sysfs_ / "dev" / "block");
        // The link is relative, climbing two levels from dev/block back to sysfs_, as the kernel's
        // own links do.
        fs::create_symlink(fs::path("../..") / folder, sysfs_ / "dev" / "block" / number);
    }

    TempMachineRoot root_;
    fs::path sysfs_;
};

TEST_F(FakeSysfs, UsbDevicesAreThoseUnderAUsbBus) {
    struct Case {
        uint32_t major, minor;
        bool usb;
    };
    // Only 8:17 lies under the usb2 bus. 8:99 has no link at all and is not USB.
    const Case cases[] = {
        {8, 17, true},   {8, 1, false},  {7, 0, false},
        {259, 1, false}, {8, 33, false}, {8, 99, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p::IsUsbBlockDevice(c.major, c.minor, sysfs_), c.usb)
            << c.major << ":" << c.minor;
    }
    // A missing sysfs folder gives false rather than an error.
    EXPECT_FALSE(p::IsUsbBlockDevice(8, 17, root_.root() / "no-sysfs"));
}

}  // namespace
