// DriveMgr over the real virtual-disk library: encrypted images served by tarvos-vdiskd, ext4 on
// loop devices, drive letters in the machine's drive table. Needs the system account, /dev/fuse
// and a free loop device, else every test is skipped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "disk_cleanup.h"
#include "drivemgr_fixture.h"
#include "platform/accounts.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "produtil/product_utility.h"

namespace tarvos::drivemgr_tests {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kNewPassword[] = u"NewPass2";
// Bytes per MB; image sizes below are divided by it, so a 220 MB image gives 220.
constexpr uint64_t kMB = 1024 * 1024;

// Path (relative to the drive's root) to contents.
using Files = std::map<std::string, std::string>;

// The same seed always gives the same bytes, so files written and read back can be compared;
// char() keeps the low byte of each 32-bit draw.
std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = char(random());
    return bytes;
}

// Covers a nested folder, an empty file, a name outside ASCII and a file of just over 5 MB, the
// lower bound for the used-space check after closing.
Files SampleFiles() {
    return {{"note.txt", "in the coffer"},
            {"docs/deep/random.bin", RandomBytes(5 * kMB + 123, 7)},
            {"docs/empty.txt", ""},
            {"Ünïcode name.txt", "wide"}};
}

// Each test gets its own temporary machine root, with the product installed into it. ExtraDrives
// is virtual and is called from SetUp, after construction, so a subclass's drives reach the drive
// table.
class RealCoffer : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = MissingDiskSupport(); !missing.empty()) {
            GTEST_SKIP() << "virtual disks unavailable: " << missing;
        }
        InstallProduct(root_, ExtraDrives());
    }

    // Clears any disks, servers and mounts left under this root, including those from a failed
    // test.
    void TearDown() override { ForceCleanDisks(root_.root()); }

    // Drive-table lines beyond C: and D:.
    virtual std::string ExtraDrives() const { return {}; }

    const fs::path& root() const { return root_.root(); }

    static fs::path Host(std::u16string_view path) { return DriveMgrTest::Host(path); }
    static std::optional<std::u16string> Item(int32_t item) { return DriveMgrTest::Item(item); }

    // Uses EXPECT, not ASSERT, so a failed query still returns the zeroed setting and the caller
    // goes on.
    static PSDSetting Properties() {
        PSDSetting setting{};
        EXPECT_EQ(CofferProperties(&setting), DM_OK);
        return setting;
    }

    // The host folder of the Coffer's drive letter; asserts it is open.
    static fs::path OpenDrive() {
        const PSDSetting setting = Properties();
        EXPECT_EQ(setting.closed, 0u);
        const auto drive = platform::FindDrive(setting.driveLetter);
        if (!drive) {
            ADD_FAILURE() << "the Coffer's letter is not in the drive table";
            return {};
        }
        return drive->target;
    }

    static void WriteFiles(const fs::path& drive, const Files& files) {
        // u8path keeps names outside ASCII intact, and sync flushes the writes into the image
        // before it is closed or read.
        for (const auto& [name, contents] : files)
            testing::WriteFileBytes(drive / fs::u8path(name), contents);
        ::sync();
    }

    static void ExpectFiles(const fs::path& drive, const Files& files) {
        for (const auto& [name, contents] : files) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::exists(drive / fs::u8path(name)));
            // Compares with == inside EXPECT_TRUE, so a mismatch of a 5 MB file does not print its
            // contents.
            EXPECT_TRUE(testing::ReadFileBytes(drive / fs::u8path(name)) == contents);
        }
    }

    // Open, files compared, closed again.
    static void ExpectCofferHolds(std::u16string_view image, const Files& files) {
        // Copied into a string so that CofferOpen gets a null-terminated path.
        const std::u16string path(image);
        ASSERT_EQ(CofferOpen(path.c_str()), DM_OPEN_DONE);
        ExpectFiles(OpenDrive(), files);
        ASSERT_EQ(CofferClose(), DM_CLOSE_DONE);
    }

    static void ExpectClosed() {
        EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);
        const PSDSetting setting = Properties();
        EXPECT_EQ(setting.closed, 1u);
        EXPECT_EQ(setting.driveLetter, 0);
        EXPECT_EQ(Item(kItemLetter), u"");
    }

    static uint64_t ImageSizeMB(std::u16string_view image) {
        // Integer division, so a 220 MB image reads as 220.
        return fs::file_size(Host(image)) / kMB;
    }

private:
    testing::TempMachineRoot root_;
};

TEST_F(RealCoffer, CreateOpenCloseRekeyResizeAndMoveKeepEveryFile) {
    ASSERT_EQ(CofferInit(kImage, 200, DM_INIT_CREATE), DM_OK);
    // Capacity 200 plus the 20 MB overhead gives a 220 MB image.
    EXPECT_EQ(ImageSizeMB(kImage), 220u);
    ExpectClosed();
    EXPECT_EQ(Item(kItemImagePath), std::u16string(kImage));
    EXPECT_EQ(Item(kItemCapacity), u"200");
    EXPECT_EQ(Properties().capacity, 200u);

    // Open: a drive letter after C: and D:, the files live in the encrypted image.
    ASSERT_EQ(CofferOpen(kImage), DM_OPEN_DONE);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_OPEN);
    EXPECT_EQ(Properties().driveLetter, u'E');
    EXPECT_EQ(Item(kItemLetter), u"E");
    EXPECT_EQ(Item(kItemStatus), Decimal(kStatusShown));
    const Files files = SampleFiles();
    const fs::path drive = OpenDrive();
    WriteFiles(drive, files);
    ExpectFiles(drive, files);
    // Plain text written to the drive must not appear in the image file, since the image holds it
    // encrypted.
    EXPECT_EQ(testing::ReadFileBytes(Host(kImage)).find("in the coffer"), std::string::npos);

    // Closed: the letter goes, the disk stays inserted and its used space is measured.
    ASSERT_EQ(CofferClose(), DM_CLOSE_DONE);
    // Closing drops the letter but leaves the disk inserted, which is when its used space is
    // measured and stored.
    ExpectClosed();
    EXPECT_EQ(Item(kItemStatus), Decimal(kStatusHidden));
    EXPECT_FALSE(fs::exists(drive / "note.txt"));
    const PSDSetting closed = Properties();
    EXPECT_GE(closed.used, 5u) << "the 5 MB file at least";
    EXPECT_LT(closed.used, 60u);
    // Free space is derived as capacity less used, e.g. 200 − 6 = 194.
    EXPECT_EQ(closed.free, closed.capacity - closed.used);
    EXPECT_EQ(Item(kItemUsedSpace), Decimal(closed.used));
    EXPECT_EQ(CofferClose(), DM_ANY_FAILURE) << "not open";
    ExpectCofferHolds(kImage, files);

    // A new password: the image no longer opens with the old stored one, then with the new one.
    const std::u16string me = platform::CurrentAccount().name;
    // Once re-keyed, the image no longer opens with the old stored password, so the open below
    // reports not inserted until the new password is stored.
    ASSERT_EQ(CofferChangePassword(me.c_str(), kWindowsPassword, kNewPassword), DM_OK);
    EXPECT_EQ(CofferOpen(kImage), DM_OPEN_NOT_INSERTED);
    EXPECT_EQ(GetCofferStatus(), DM_STATUS_CLOSED);
    ProductUtility::WriteWindowsPassword(kNewPassword);
    ExpectCofferHolds(kImage, files);

    // Resized up and back down, in place.
    ASSERT_EQ(CofferChange(300, kImage), DM_OK);
    // 300 MB capacity plus 20 MB overhead; the check below shows the resize removed its temporary
    // _Temp image.
    EXPECT_EQ(ImageSizeMB(kImage), 320u);
    EXPECT_FALSE(fs::exists(Host(u"C:\\Vault\\my_Temp.vmdf")));
    ExpectClosed();
    EXPECT_EQ(Item(kItemCapacity), u"300");
    EXPECT_EQ(Properties().capacity, 300u);
    ExpectCofferHolds(kImage, files);
    ASSERT_EQ(CofferChange(200, kImage), DM_OK);
    EXPECT_EQ(ImageSizeMB(kImage), 220u);
    EXPECT_EQ(Item(kItemCapacity), u"200");
    ExpectCofferHolds(kImage, files);

    // Moved to the other drive of the machine.
    constexpr char16_t kMoved[] = u"D:\\Moved\\my.vmdf";
    // Keeping the capacity but giving a new path moves the image, and both the settings item and
    // the database take the new path.
    ASSERT_EQ(CofferChange(200, kMoved), DM_OK);
    EXPECT_FALSE(fs::exists(Host(kImage)));
    EXPECT_EQ(ImageSizeMB(kMoved), 220u);
    EXPECT_TRUE(fs::exists(root() / "drive_d" / "Moved" / "my.vmdf"));
    EXPECT_EQ(Item(kItemImagePath), std::u16string(kMoved));
    EXPECT_EQ(DriveMgrTest::DatabaseImagePath(), std::u16string(kMoved));
    ExpectClosed();
    ExpectCofferHolds(kMoved, files);
}

// Once its volume server is killed the Coffer reads as closed, close has nothing to do, and the
// next open starts a new server (another pid) with the files still there.
TEST_F(RealCoffer, AKilledServerReadsAsClosedAndTheNextOpenRepairs) {
    ASSERT_EQ(CofferInit(kImage, 40, DM_INIT_CREATE), DM_OK);
    ASSERT_EQ(CofferOpen(kImage), DM_OPEN_DONE);
    const Files files = {{"kept.txt", "written before"}};
    WriteFiles(OpenDrive(), files);

    const int pid = VolumeServerPid(root(), 0);
    ASSERT_GT(pid, 0);
    // SIGKILL cannot be caught, so the server gets no chance to clean up.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntilGone(pid));

    ExpectClosed();
    EXPECT_EQ(CofferClose(), DM_ANY_FAILURE) << "nothing is open";
    ExpectCofferHolds(kImage, files);
    EXPECT_NE(VolumeServerPid(root(), 0), pid);
}

// F: is a small drive of its own: too little room for a bigger Coffer.
class RealCofferWithSmallDrive : public RealCoffer {
protected:
    void SetUp() override {
        RealCoffer::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be checked here
        // again.
        if (IsSkipped()) return;
        const fs::path folder = root() / "drive_f";
        fs::create_directories(folder);
        // A 64 MB tmpfs cannot hold the 320 MB image that a capacity of 300 needs.
        ASSERT_EQ(::mount("tarvos-small", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=64m,mode=0755"),
                  0)
            << "cannot mount a small drive";
    }

    std::string ExtraDrives() const override { return "F: drive_f fixed NTFS\n"; }
};

TEST_F(RealCofferWithSmallDrive, AResizeOntoAFullDriveFailsAndKeepsTheCoffer) {
    ASSERT_EQ(CofferInit(kImage, 40, DM_INIT_CREATE), DM_OK);
    ASSERT_EQ(CofferOpen(kImage), DM_OPEN_DONE);
    const Files files = SampleFiles();
    WriteFiles(OpenDrive(), files);
    ASSERT_EQ(CofferClose(), DM_CLOSE_DONE);

    // The failed move leaves nothing on F:, keeps the old path and its 60 MB image (40 + 20), and
    // the Coffer stays closed with every file in it.
    EXPECT_EQ(CofferChange(300, u"F:\\B\\my.vmdf"), DM_CHANGE_NO_FREE_SPACE);
    EXPECT_FALSE(fs::exists(root() / "drive_f" / "B" / "my.vmdf"));
    EXPECT_FALSE(fs::exists(root() / "drive_f" / "B" / "my_Temp.vmdf"));
    EXPECT_EQ(Item(kItemImagePath), std::u16string(kImage));
    EXPECT_EQ(ImageSizeMB(kImage), 60u);
    EXPECT_EQ(Item(kItemCapacity), u"40");
    ExpectClosed();
    ExpectCofferHolds(kImage, files);
}

}  // namespace
}  // namespace tarvos::drivemgr_tests
