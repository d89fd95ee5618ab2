// A volume server that dies: the disk is then reported without media, and the next mount takes
// down what was left and serves the image again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "coffer_fixture.h"
#include "mounts.h"
#include "vdiskutil/status.h"
#include "vdiskutil/vdiskutil.h"

namespace tarvos::vdisk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This polls up to 500 times at 10 ms, about 5 s in all. kill(pid, 0) still succeeds on a zombie,
// so a state of Z after the ")" that closes the name in /proc/<pid>/stat also counts as gone.
bool WaitUntilGone(int pid) {
    for (int i = 0; i < 500; ++i) {
        if (::kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        if (text.find(") Z") != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

using RecoveryTest = CofferTest;

TEST_F(RecoveryTest, AKilledServerLeavesAClosedDiskThatTheNextMountRepairs) {
    CreateImage("my.vmdf", 40);
    OpenShown(0, "my.vmdf");
    { std::ofstream(DriveFolder(0) / "kept.txt") << "written before"; }
    ::sync();
    const int pid = DaemonPid(0);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Without this wait, the checks below could still find the server alive.
    ASSERT_TRUE(WaitUntilGone(pid));

    uint32_t isOpen = 9;
    ASSERT_EQ(VIZUV_DiskCheckIsOpen(0, &isOpen), 0u);
    EXPECT_EQ(isOpen, 0u);
    EXPECT_EQ(VIZUV_QueryDriveLetter(0), u'\0');
    uint32_t lockable = 0;
    // With the server dead, CheckIsOpen still answers 0 and reports closed, while CheckLockable
    // answers VIZUV_NO_MEDIA.
    EXPECT_EQ(VIZUV_DiskCheckLockable(0, &lockable), VIZUV_NO_MEDIA);

    // The mount succeeds without an unmount first, and it takes down what the dead server left.
    ASSERT_EQ(VIZUV_DiskMount(0, ImagePath("my.vmdf").c_str(), kKey.data(), 16, "Coffer"), 0);
    // Only the new server's mount is left.
    EXPECT_EQ(MountsUnder(machine_.root()).size(), 1u);
    ASSERT_EQ(VIZUV_DiskShow(0, "Coffer", 0), 0u);
    std::ifstream kept(DriveFolder(0) / "kept.txt");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "written before");
}

TEST_F(RecoveryTest, RemovingMediaOfADeadServerCleansUp) {
    CreateImage("my.vmdf", 20);
    OpenShown(0, "my.vmdf");
    const int pid = DaemonPid(0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntilGone(pid));
    // Removing the media of a dead server succeeds and clears its mounts. A second removal then
    // finds no media.
    EXPECT_EQ(VIZUV_MediaRemove(0), 0u);
    EXPECT_TRUE(MountsUnder(machine_.root()).empty());
    EXPECT_EQ(VIZUV_DiskHide(0, 1), VIZUV_NO_MEDIA);
    EXPECT_EQ(VIZUV_MediaRemove(0), VIZUV_NO_MEDIA);
}

}  // namespace
}  // namespace tarvos::vdisk::test
