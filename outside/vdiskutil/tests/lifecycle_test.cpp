// A Coffer through its whole life: mount, open, show, files in the drive, hide, show again, close,
// removal, with the results each step answers in each state.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "coffer_fixture.h"
#include "disk_state.h"
#include "mounts.h"
#include "platform/text.h"
#include "platform/win_error.h"
#include "platform/win_path.h"
#include "testing/forked_child.h"
#include "unique_fd.h"
#include "vdiskutil/status.h"
#include "vdiskutil/vdiskutil.h"

namespace tarvos::vdisk::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "tarvos-plain-marker-7c1f3a9e";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileHolds(const fs::path& path, const std::string& text) {
    return ReadAll(path).find(text) != std::string::npos;
}

using LifecycleTest = CofferTest;

TEST_F(LifecycleTest, TheDiskGoesThroughEveryStateAndKeepsItsFiles) {
    CreateImage("my.vmdf", 220);
    const std::string image = ImagePath("my.vmdf");

    // No media yet.
    uint32_t flag = 9;
    EXPECT_EQ(VIZUV_DiskOpen(0, 0), VIZUV_NO_MEDIA);
    EXPECT_EQ(VIZUV_DiskShow(0, "Coffer", 0), VIZUV_NO_MEDIA);
    EXPECT_EQ(VIZUV_DiskHide(0, 0), VIZUV_NO_MEDIA);
    EXPECT_EQ(VIZUV_DiskClose(0, 0), VIZUV_NO_MEDIA);
    EXPECT_EQ(VIZUV_DiskUnMount(0), VIZUV_NO_MEDIA);
    EXPECT_EQ(VIZUV_MediaRemove(0), VIZUV_NO_MEDIA);
    EXPECT_EQ(VIZUV_DiskCheckLockable(0, &flag), VIZUV_NO_MEDIA);
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(0, &flag), 0u);
    EXPECT_EQ(flag, 0u);

    // Mounted: the media is in.
    ASSERT_EQ(VIZUV_DiskMount(0, image.c_str(), kKey.data(), 16, "Coffer"), 0);
    EXPECT_EQ(VIZUV_DiskMount(0, image.c_str(), kKey.data(), 16, "Coffer"), VIZUV_ALREADY_MOUNTED);
    EXPECT_EQ(VIZUV_MediaInsert(0, image.c_str(), kKey.data(), 16, "Coffer"),
              VIZUV_ALREADY_INSERTED);
    EXPECT_EQ(VIZUV_MediaInsert(0, image.c_str(), kWrongKey.data(), 16, "Coffer"), 86);
    EXPECT_EQ(VIZUV_DiskHide(0, 0), VIZUV_IN_USE);
    EXPECT_EQ(VIZUV_QueryDriveLetter(0), u'\0');

    // Open and shown.
    ASSERT_EQ(VIZUV_DiskOpen(0, 0), 0u);
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(0, &flag), 0u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(VIZUV_DiskUnMount(0), VIZUV_IN_USE);
    ASSERT_EQ(VIZUV_DiskShow(0, "Coffer", 0), 0u);
    EXPECT_EQ(VIZUV_DiskShow(0, "Coffer", 0), VIZUV_ALREADY_MOUNTED);
    const char16_t letter = VIZUV_QueryDriveLetter(0);
    EXPECT_EQ(letter, u'D');
    const fs::path drive = DriveFolder(0);
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(MountsUnder(drive).size(), 1u);
    {
        std::ofstream(drive / "note.txt") << kMarker;
        fs::create_directories(drive / "folder" / "inner");
        std::ofstream(drive / "folder" / "inner" / "big.bin", std::ios::binary)
            << std::string(3 << 20, 'z');
    }
    ::sync();
    EXPECT_EQ(ReadAll(drive / "note.txt"), kMarker);

    // Lockable unless something holds a file open there.
    ASSERT_EQ(VIZUV_DiskCheckLockable(0, &flag), 0);
    EXPECT_EQ(flag, 1u);
    {
        const int held = ::open((drive / "note.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        EXPECT_EQ(VIZUV_DiskCheckLockable(0, &flag), 0);
        EXPECT_EQ(flag, 0u);
        ::close(held);
    }

    // Hidden: the letter goes; the disk stays open, its file system reached by the device name
    // alone.
    ASSERT_EQ(VIZUV_DiskHide(0, 0), 0u);
    EXPECT_EQ(VIZUV_DiskHide(0, 0), VIZUV_IN_USE);
    EXPECT_EQ(VIZUV_QueryDriveLetter(0), u'\0');
    EXPECT_FALSE(platform::FindDrive(letter).has_value());
    EXPECT_EQ(ReadAll(platform::ToHostPath(u"\\\\.\\trvPSDVDisk\\note.txt")), kMarker);
    EXPECT_EQ(VIZUV_DiskCheckLockable(0, &flag), VIZUV_IN_USE);
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(0, &flag), 0u);
    EXPECT_EQ(flag, 1u);

    // Shown again: the files are there.
    ASSERT_EQ(VIZUV_DiskShow(0, "Coffer", 0), 0u);
    const fs::path again = DriveFolder(0);
    EXPECT_EQ(ReadAll(again / "note.txt"), kMarker);
    EXPECT_EQ(fs::file_size(again / "folder" / "inner" / "big.bin"), uint64_t(3 << 20));

    // Closed (the file system and the device name go with it), then unmounted.
    ASSERT_EQ(VIZUV_DiskClose(0, 0), 0u);
    EXPECT_EQ(VIZUV_QueryDriveLetter(0), u'\0');
    EXPECT_TRUE(MountsUnder(drive).empty());
    EXPECT_THROW(platform::ToHostPath(u"\\\\.\\trvPSDVDisk\\"), platform::SystemError);
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(0, &flag), 0u);
    EXPECT_EQ(flag, 0u);
    ASSERT_EQ(VIZUV_DiskUnMount(0), 0);
    EXPECT_EQ(VIZUV_DiskUnMount(0), VIZUV_NO_MEDIA);
    EXPECT_EQ(VIZUV_DiskClose(0, 0), VIZUV_NO_MEDIA);
    EXPECT_TRUE(MountsUnder(machine_.root()).empty());

    // Nothing plain reached the image.
    EXPECT_FALSE(FileHolds(ImageHost("my.vmdf"), kMarker));

    // Inserted again and removed in one go from the shown state.
    ASSERT_EQ(VIZUV_MediaInsert(0, image.c_str(), kKey.data(), 16, "Coffer"), 0);
    ASSERT_EQ(VIZUV_DiskShow(0, "Coffer", 0), 0u);
    EXPECT_EQ(ReadAll(DriveFolder(0) / "note.txt"), kMarker);
    ASSERT_EQ(VIZUV_MediaRemove(0), 0u);
    EXPECT_EQ(VIZUV_MediaRemove(0), VIZUV_NO_MEDIA);
    EXPECT_TRUE(MountsUnder(machine_.root()).empty());
    EXPECT_EQ(DaemonPid(0), 0);
}

TEST_F(LifecycleTest, AWrongKeyMountsNothing) {
    CreateImage("my.vmdf", 20);
    EXPECT_EQ(VIZUV_DiskMount(0, ImagePath("my.vmdf").c_str(), kWrongKey.data(), 16, "Coffer"), 86);
    EXPECT_EQ(VIZUV_DiskOpen(0, 0), VIZUV_NO_MEDIA);
    EXPECT_TRUE(MountsUnder(machine_.root()).empty());
}

TEST_F(LifecycleTest, AnImageIsNeverOnTwoDisks) {
    CreateImage("a.vmdf", 20);
    CreateImage("b.vmdf", 20);
    ASSERT_EQ(VIZUV_DiskMount(0, ImagePath("a.vmdf").c_str(), kKey.data(), 16, "Coffer"), 0);
    EXPECT_EQ(VIZUV_DiskMount(1, ImagePath("a.vmdf").c_str(), kKey.data(), 16, "Coffer"),
              int32_t(platform::kErrorSharingViolation));
    // The same file by another path is the same image.
    EXPECT_EQ(VIZUV_MediaInsert(1, (machine_.root() / "drive_c/work/../work/a.vmdf").c_str(),
                                kKey.data(), 16, "Coffer"),
              int32_t(platform::kErrorSharingViolation));
    // A disk holding one image does not take another.
    EXPECT_EQ(VIZUV_DiskMount(0, ImagePath("b.vmdf").c_str(), kKey.data(), 16, "Coffer"), 170);
    ASSERT_EQ(VIZUV_DiskMount(1, ImagePath("b.vmdf").c_str(), kKey.data(), 16, "Coffer"), 0);
}

TEST_F(LifecycleTest, TwoShownDisksTakeTwoLettersAndTheirDevicePaths) {
    CreateImage("a.vmdf", 20);
    CreateImage("b_Temp.vmdf", 20);
    OpenShown(0, "a.vmdf");
    OpenShown(1, "b_Temp.vmdf");
    const fs::path first = DriveFolder(0);
    const fs::path second = DriveFolder(1);
    EXPECT_EQ(VIZUV_QueryDriveLetter(0), u'D');
    EXPECT_EQ(VIZUV_QueryDriveLetter(1), u'E');
    ASSERT_NE(first, second);

    EXPECT_EQ(platform::ToHostPath(u"\\\\.\\trvPSDVDisk\\"), first);
    EXPECT_EQ(platform::ToHostPath(u"\\\\?\\trvpsdvdisk\\dir\\a.txt"), first / "dir" / "a.txt");
    EXPECT_EQ(platform::ToHostPath(u"\\\\?\\trvpsdvdiskTemp\\a.txt"), second / "a.txt");
    std::ofstream(platform::ToHostPath(u"\\\\?\\trvpsdvdisk\\copy.txt")) << "through the device";
    EXPECT_EQ(ReadAll(platform::ToHostPath(u"D:\\copy.txt")), "through the device");
    // The drive letter names the same files.
    EXPECT_EQ(platform::ToWindowsPath(first / "copy.txt"), u"D:\\copy.txt");

    // A hidden disk keeps its device names; a closed one has none.
    ASSERT_EQ(VIZUV_DiskHide(0, 0), 0u);
    EXPECT_EQ(platform::ToHostPath(u"\\\\.\\trvPSDVDisk\\"), first);
    ASSERT_EQ(VIZUV_DiskClose(0, 0), 0u);
    EXPECT_THROW(platform::ToHostPath(u"\\\\.\\trvPSDVDisk\\"), platform::SystemError);
    EXPECT_EQ(platform::ToHostPath(u"\\\\?\\trvpsdvdiskTemp\\a.txt"), second / "a.txt");
}

TEST_F(LifecycleTest, AnotherProcessSeesTheSameDisk) {
    CreateImage("my.vmdf", 20);
    OpenShown(0, "my.vmdf");
    const auto seen = testing::RunInChild([] {
        uint32_t isOpen = 0;
        const uint32_t status = VIZUV_DiskCheckIsOpen(0, &isOpen);
        return std::vector<int64_t>{status, isOpen, VIZUV_QueryDriveLetter(0),
                                    VIZUV_QueryDriveLetter(1)};
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, (std::vector<int64_t>{0, 1, u'D', 0}));

    // A step taken in another process is seen here.
    const auto hidden =
        testing::RunInChild([] { return std::vector<int64_t>{VIZUV_DiskHide(0, 0)}; });
    ASSERT_TRUE(hidden.has_value());
    EXPECT_EQ(*hidden, std::vector<int64_t>{0});
    EXPECT_EQ(VIZUV_QueryDriveLetter(0), u'\0');
}

// The owner can write any bytes into its volume (it knows the key): a file system the checker
// finds damaged is not handed to the kernel, and the disk stays usable otherwise.
TEST_F(LifecycleTest, ADamagedFileSystemIsNotMounted) {
    CreateImage("my.vmdf", 20);
    OpenShown(0, "my.vmdf");
    const fs::path file = DriveFolder(0) / "victim.txt";
    std::ofstream(file) << "contents";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    ASSERT_EQ(VIZUV_DiskClose(0, 0), 0u);

    // The file's inode, found from the superblock and the first group's descriptor, is
    // overwritten through the plain volume (closed again before the disk is used: a holder would
    // keep the server from ending).
    const auto state = LoadDiskState(0);
    ASSERT_TRUE(state.has_value());
    UniqueFd volume(::open((state->fuseMount / "volume").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(volume.valid());
    const auto read32 = [&](off_t offset) {
        uint32_t value = 0;
        EXPECT_EQ(::pread(volume.get(), &value, sizeof value, offset), ssize_t(sizeof value));
        return value;
    };
    const uint32_t inodesPerGroup = read32(1024 + 40);
    const uint32_t inodeSize = read32(1024 + 88) & 0xffff;
    const uint32_t inodeTable = read32(4096 + 8);
    ASSERT_LT(info.st_ino, inodesPerGroup);
    const std::string garbage(inodeSize, '\xff');
    ASSERT_EQ(::pwrite(volume.get(), garbage.data(), garbage.size(),
                       off_t(inodeTable) * 4096 + off_t(info.st_ino - 1) * inodeSize),
              ssize_t(garbage.size()));
    ASSERT_EQ(::fsync(volume.get()), 0);
    volume.Reset();

    EXPECT_EQ(VIZUV_DiskOpen(0, 0), 1393u);
    uint32_t isOpen = 1;
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(0, &isOpen), 0u);
    EXPECT_EQ(isOpen, 0u);
    EXPECT_TRUE(MountsUnder(state->fuseMount.parent_path() / "drive").empty());
    EXPECT_EQ(VIZUV_MediaRemove(0), 0u);
}

}  // namespace
}  // namespace tarvos::vdisk::test
